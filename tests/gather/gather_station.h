// A station on the simulated machine as MERIDIAN leaves it when it hands over to GATHER: a
// temporary drive with the directories, PBBS.CNF (both sections) and RELAY.BBS, a simulated
// TNC on COM1 (and one on COM2 when asked) with the neighbours of a scenario around it, the
// channels open and the block filled; an operator whose answers are typed when a prompt shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/handover.h"
#include "gather/gather.h"
#include "host_files.h"
#include "platform/control.h"
#include "platform/sim/sim_machine.h"
#include "station_block.h"
#include "test_root.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian::testing {

inline constexpr const char* kStationRoute = "#MYADD.CA.USA.NA";  // what MERIDIAN read from MY-ADD.HAD
inline constexpr const char* kConfigRoute = "#SPR.CA.USA.NA";     // PBBS.CNF second section, line 21
inline constexpr const char* kDupBidText = "NO - HAVE IT ALREADY";

// PBBS.CNF: 21 first-section lines, a line in between, the marker and the 30 lines after it.
inline std::string stationConfig() {
    std::string text;
    for (const char* line : {"10",
                             "9600,N,8,1",
                             "Q9XYZ",
                             "Q9XYZ",
                             "*** CONNECTED to ",
                             "*** DISCONNECTED",
                             "C:\\DOWN.TXT",
                             "TNC=1",
                             "SOUND=Y",
                             "PORT",
                             "COLD",
                             "OPEN2",
                             "S1",
                             "S2",
                             "S3",
                             "S4",
                             "K",
                             "25",
                             "Q9XYZ PBBS",
                             "QST",
                             "REM"}) {
        text += std::string(line) + "\r\n";
    }
    text += "comment line between the sections\r\n*** EOF ***\r\n";
    const std::vector<std::string> second = {"scratch one",
                                             "scratch two",
                                             "100",
                                             "Springfield",
                                             "12345",
                                             "6",
                                             "7",
                                             "8",
                                             "9",
                                             "10",
                                             "0",
                                             "",
                                             "13",
                                             "14",
                                             "5",
                                             "Y",
                                             kDupBidText,
                                             "NO - REJECTED",
                                             "",
                                             "",
                                             kConfigRoute,
                                             "",
                                             "",
                                             "BUSY",
                                             "FAILURE",
                                             "RETRY",
                                             "CONNECTED",
                                             "CONNECTED",
                                             "CONNECTED",
                                             "Y"};
    for (const std::string& line : second) text += line + "\r\n";
    return text;
}

class GatherStation : public ::testing::Test {
protected:
    GatherStation() : root_(freshRoot()), machine_(root_, LocalTime{1993, 3, 14, 8, 0, 0, 0}) {
        for (const char* dir :
             {"\\MERIDIAN", "\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\BBS\\LOG", "\\BBS\\STATS"}) {
            machine_.drive().makeDirectory(dir);
        }
        writeFile("\\MERIDIAN\\PBBS.CNF", stationConfig());
        writeFile("\\MERIDIAN\\RELAY.BBS", "Q8DEF  WW USA\r\nQ7GHI  CA\r\n");
        writeFile("\\MERIDIAN\\MESSAGE.HLD", "NOBODY\r\n");
        fillStationBlock(block_);
        block_.ownRoute = kStationRoute;
    }
    ~GatherStation() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static std::filesystem::path freshRoot() { return freshTestRoot("meridian_gather_"); }

    // The air of a scenario with a TNC on COM1 (and COM2), set up as a cold start left it
    // (AUTOLF OFF, ECHO OFF) and with MERIDIAN's channels open.
    void station(const std::string& scenarioText, bool twoTncs = false) {
        tncsim::ScenarioParse parsed = tncsim::parseScenario("set echo off\n" + scenarioText);
        ASSERT_TRUE(parsed.ok()) << (parsed.errors.empty() ? "" : parsed.errors.front().message);
        tnc2_.reset();  // a TNC leaves the air it is on: before that air goes
        tnc1_.reset();
        air_ = std::make_unique<tncsim::Air>(parsed.scenario);
        tnc1_ = std::make_unique<tncsim::Tnc>(*air_, "TNC1");
        machine_.attach("COM1", *tnc1_);
        machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
        machine_.writeLine(1, "AUTOLF OFF");
        if (twoTncs) {
            tnc2_ = std::make_unique<tncsim::Tnc>(*air_, "TNC2");
            machine_.attach("COM2", *tnc2_);
            machine_.openChannel(2, "COM2:9600,N,8,1,CS0,DS0,CD0");
            machine_.writeLine(2, "AUTOLF OFF");
            block_.twoTnc = "TNC=2";
        }
        machine_.pause(1'000'000);
        machine_.readAll(1);
        if (twoTncs) machine_.readAll(2);
    }

    // The operator types `text` and Enter when `prompt` first shows on the screen.
    void answer(const std::string& prompt, const std::string& text) {
        for (char c : text) machine_.pressKeyWhenShown(prompt, std::string(1, c));
        machine_.pressKeyWhenShown(prompt, "\r");
    }
    // The usual answers up to the connect: main port, RETRY 10, one BBS, no node.
    void answerDirectPoll(const std::string& connectRequest) {
        answer("Sub port - (Y/N)_", "");
        answer("Set RETRY - (1 to 10)_", "");
        answer("Are you going to connect to more than 1 bbs in this session? ", "");
        answer("If going thru a NODE type connect request now or just Enter key_", "");
        answer("Enter standard connect request_", connectRequest);
    }

    // Runs GATHER to its hand-over; the name of the program it handed over to.
    std::string runToHandBack() {
        try {
            runGather(machine_, block_);
        } catch (const HandOver& handOver) {
            return handOver.program;
        }
        ADD_FAILURE() << "GATHER ended without a hand-over";
        return "";
    }

    std::filesystem::path host(std::string_view dosPath) const { return machine_.drive().resolve(dosPath); }
    bool fileExists(std::string_view dosPath) const { return std::filesystem::exists(host(dosPath)); }
    std::string readFile(std::string_view dosPath) const { return readHostFile(host(dosPath)); }
    void writeFile(std::string_view dosPath, std::string_view content) { writeHostFile(host(dosPath), content); }
    // The lines of a store file, without their CR LF.
    std::vector<std::string> fileLines(std::string_view dosPath) const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(dosPath));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> storedMessageFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host("\\MSG"))) {
            const std::string name = entry.path().filename().string();
            if (name != "MESSAGE.DAT" && name != "MESSAGE.FWD" && name != "MESSAGE.CNT") names.push_back(name);
        }
        return names;
    }
    // The screen and the simulator's record, for a failure message.
    std::string dump() const {
        return machine_.screen().text() + "\n" + (air_ ? air_->transcript().render() : std::string());
    }
    std::string heardBy(const std::string& call) const { return air_->transcript().heardBy(call); }
    std::string sentToTnc1() const { return machine_.sentTo("COM1"); }

    std::filesystem::path root_;
    std::unique_ptr<tncsim::Air> air_;  // the devices outlive the machine
    std::unique_ptr<tncsim::Tnc> tnc1_;
    std::unique_ptr<tncsim::Tnc> tnc2_;
    sim::SimMachine machine_;
    HandoverBlock block_;
};

// A neighbour with three messages: a bulletin, personal mail and another bulletin.
inline constexpr const char* kThreeMessageBbs = R"(
bbs Q6UVW-1
  hello "Welcome to the Q6UVW BBS"
  prompt "Q6UVW>"
  message SB ALL @ WW < Q6UVW $1001_Q6UVW
  title Club meeting on Friday
  text The club meets at eight.
  text Bring a radio.
  message SP Q9XYZ < Q5LMN
  title For you
  text Hello Q9XYZ, see you there.
  message SB SALE @ USA < Q5LMN $1002_Q6UVW
  title TNC for sale
  text Works fine.
end
)";

}  // namespace meridian::testing
