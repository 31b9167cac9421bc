// A station's drive on the simulated machine for the maintenance tests: the directory tree, a
// hand-over block as the console holds it, directory records built field by field, a message
// base written in one call, and the files read back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/handover.h"
#include "host_files.h"
#include "platform/sim/sim_machine.h"
#include "store/store.h"
#include "test_root.h"

namespace meridian::testing {

inline std::filesystem::path maintenanceTestRoot() {
    return freshTestRoot("meridian_maint_");
}

// One directory line as the reception writes it.
inline std::string directoryLine(long number, char type, std::string to, std::string at, std::string date,
                                 std::string from = "Q5LMN", std::string subject = "") {
    if (subject.empty()) subject = "Subject of " + std::to_string(number);
    return formatDirectoryLine(DirectoryEntry{number, type, 100 + number, std::move(to), std::move(at), std::move(from),
                                              std::move(date), std::move(subject)});
}

// The 79-column record the run writes for a line.
inline std::string record79(std::string line) {
    line.resize(79, ' ');
    return line;
}

class MaintenanceTest : public ::testing::Test {
protected:
    // The 12th of March: no table repair (the day does not end in 1 or 5).
    explicit MaintenanceTest(LocalTime start = LocalTime{1993, 3, 12, 0, 45, 0, 0})
        : root_(maintenanceTestRoot()), machine_(root_, start) {
        for (const char* dir :
             {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\BBS\\STATS", "\\BBS\\DATABASE", "\\MERIDIAN"}) {
            machine_.drive().makeDirectory(dir);
        }
        machine_.drive().changeDirectory("\\MERIDIAN");
        block_.ownCall = "Q9XYZ";
        block_.textColour = 11;
        machine_.answerOperatorLines([this](std::string_view line) {
            operatorLines_.emplace_back(line);
            return 0;
        });
    }
    ~MaintenanceTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path host(std::string_view dosPath) const { return machine_.drive().resolve(dosPath); }
    bool fileExists(std::string_view dosPath) const { return std::filesystem::exists(host(dosPath)); }
    std::string readFile(std::string_view dosPath) const { return readHostFile(host(dosPath)); }
    void writeFile(std::string_view dosPath, std::string_view content) { writeHostFile(host(dosPath), content); }
    static std::string messagePath(long n) { return "\\MSG\\" + std::to_string(n) + ".MSG"; }
    static std::string messageText(long n) { return "### message " + std::to_string(n) + " body text\r\n"; }

    // MESSAGE.DAT from the lines, and a message file for every line that has a number.
    void writeBase(const std::vector<std::string>& lines) {
        std::string directory;
        for (const std::string& line : lines) {
            directory += line + "\r\n";
            const long n = wholeNumber(line, kCounterNumber);
            if (n > 0) writeFile(messagePath(n), messageText(n));
        }
        writeFile("\\MSG\\MESSAGE.DAT", directory);
    }
    // `count` bulletins to ALL dated long ago, numbered from 1.
    std::vector<std::string> oldBulletins(long count, long firstNumber = 1) {
        std::vector<std::string> lines;
        for (long n = firstNumber; n < firstNumber + count; ++n)
            lines.push_back(directoryLine(n, 'B', "ALL", "USA", "01-02-1993"));
        return lines;
    }
    void writeLimits(std::string_view content) { writeFile("\\MERIDIAN\\LIMIT.MSG", content); }

    std::filesystem::path root_;
    sim::SimMachine machine_;
    HandoverBlock block_;
    std::vector<std::string> operatorLines_;
};

}  // namespace meridian::testing
