// A station on the simulated machine for the console's tests: a temporary drive with the
// directory tree and the files a station starts with, scripted TNCs on COM1 and COM2, and a
// run of MERIDIAN that ends at its main loop (Esc) or wherever the program ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/handover.h"
#include "console/fake_tnc.h"
#include "console/meridian.h"
#include "console/startup.h"
#include "host_files.h"
#include "platform/control.h"
#include "platform/keys.h"
#include "platform/sim/sim_machine.h"
#include "programs/meridian_entries.h"

namespace meridian::testing {

// A console as MERIDIAN's main builds it: its table of entries filled in by the program's own
// wiring (the utilities and the host-mode exits). Every test that builds a console
// to run the console's own steps takes this one; a test of the subsystems that plug into the
// loop adds theirs (wireStationEntries, or its own) on the loop state.
struct WiredConsole : Console {
    WiredConsole(Machine& m, HandoverBlock& b) : Console(m, b) { wireConsoleEntries(entries); }
};

inline std::filesystem::path makeTemporaryRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "meridian-f-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The first section of a PBBS.CNF, line by line, and a second section after the marker.
inline std::vector<std::string> samplePbbsCnf() {
    return {"5",
            "9600,N,8,1",
            "N0CALL",
            "N0CALL-1",
            "*** CONNECTED to",
            "*** DISCONNECTED",
            "\\MERIDIAN\\DOWNLOAD.TXT",
            "TNC=1",
            "SOUND=N",
            "CONMODE CONVERS",
            "MAXFRAME 4",
            "INTFACE TERMINAL",
            "FRACK 5",
            "PACLEN 128",
            "DWAIT 0",
            "TXDELAY 30",
            "K",
            "25",
            "N0CALL PBBS",
            "N0CALL mailbox is up",
            "echo started",
            "*** EOF"};
}

// Looks at the screen every 10 ms of simulated time and notes when a text first shows.
class ScreenWatch : public sim::Device {
public:
    ScreenWatch(const sim::SimMachine& machine, std::string text) : machine_(machine), text_(std::move(text)) {}
    void receive(std::string_view, sim::Micros) override {}
    void advance(sim::Micros now) override {
        if (!seenAt && machine_.screen().shows(text_)) seenAt = now;
        next_ = now + 10'000;
    }
    std::optional<sim::Micros> nextWake() const override { return next_; }
    std::optional<sim::Micros> seenAt;

private:
    const sim::SimMachine& machine_;
    std::string text_;
    sim::Micros next_ = 0;
};

// A device that does nothing but run the test's actions at their times on the simulated clock
// (a TNC taken away and brought back).
class Timetable : public sim::Device {
public:
    void at(sim::Micros when, std::function<void()> action) { actions_.emplace(when, std::move(action)); }
    void receive(std::string_view, sim::Micros) override {}
    void advance(sim::Micros now) override {
        while (!actions_.empty() && actions_.begin()->first <= now) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }
    std::optional<sim::Micros> nextWake() const override {
        if (actions_.empty()) return std::nullopt;
        return actions_.begin()->first;
    }

private:
    std::multimap<sim::Micros, std::function<void()>> actions_;
};

enum class Ending { MainLoop, EndProgram, Restart, HandOver };

struct RootHolder {
    RootHolder() : path(makeTemporaryRoot()) {}
    ~RootHolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

class Station {
public:
    Station() : machine(root.path, LocalTime{1992, 1, 23, 10, 30, 15}) {
        machine.attach("COM1", tnc1);
        machine.attach("COM2", tnc2);
        machine.attach("COM3", tnc3);
    }

    // \MERIDIAN and the ten directories beside it.
    void makeTree() {
        for (const char* dir : {"MERIDIAN", "MSG", "BBS", "BBS/RELAY", "BBS/MFR", "BBS/LOG", "BBS/NAME", "BBS/HOME",
                                "BBS/STATS", "BBS/DATABASE", "BBS/XXX"}) {
            std::filesystem::create_directories(root.path / dir);
        }
    }
    // A file below the root, lines ended in CR LF.
    void writeLines(const std::string& relative, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        writeBytes(relative, text);
    }
    void writeBytes(const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories((root.path / relative).parent_path());
        std::ofstream(root.path / relative, std::ios::binary) << bytes;
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(root.path / relative); }
    std::string read(const std::string& relative) const { return readHostFile(root.path / relative); }
    // Every file below the root with its content, to show that nothing was written or deleted.
    // Every file of the drive but the station's event log, which records the start whatever it
    // then does.
    std::map<std::string, std::string> snapshotFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path)) {
            if (entry.path().filename() == "STATION.LOG") continue;
            if (entry.is_regular_file())
                files[entry.path().lexically_relative(root.path).string()] =
                    read(entry.path().lexically_relative(root.path).string());
        }
        return files;
    }

    // A ready station: the tree, PBBS.CNF, COMPORT.SET for COM1/COM2.
    void prepare(const std::vector<std::string>& pbbsCnf = samplePbbsCnf()) {
        makeTree();
        writeLines("MERIDIAN/PBBS.CNF", pbbsCnf);
        writeLines("MERIDIAN/COMPORT.SET", {"COM1:", "COM2:", "1", "2"});
    }

    // Run MERIDIAN's start-up; Ending::MainLoop when it gets as far as the main loop (which
    // is not entered: what the start-up sent and showed stays as it left it).
    Ending run() {
        try {
            WiredConsole console(machine, block);
            runStartup(console);
            return Ending::MainLoop;
        } catch (const EndProgram& end) {
            exitCode = end.exitCode;
            return Ending::EndProgram;
        } catch (const Restart&) {
            return Ending::Restart;
        } catch (const HandOver&) {
            return Ending::HandOver;
        }
    }

    RootHolder root;
    FakeTnc tnc1;
    FakeTnc tnc2;
    FakeTnc tnc3;
    sim::SimMachine machine;
    HandoverBlock block;
    int exitCode = -1;
};

}  // namespace meridian::testing
