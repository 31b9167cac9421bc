// A station on the simulated machine as MERIDIAN leaves it when it hands over to RELAY: a
// temporary drive with the directories and PBBS.CNF, a simulated TNC on COM1 (and one on COM2
// when asked) with the neighbours of a scenario around it, the channels open and the block
// filled; helpers that store messages, list them for a neighbour and write connect scripts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/handover.h"
#include "host_files.h"
#include "platform/control.h"
#include "platform/sim/sim_machine.h"
#include "relay/relay.h"
#include "station_block.h"
#include "store/store.h"
#include "test_root.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian::testing {

inline constexpr const char* kRelayConfigRoute = "#SPR.CA.USA.NA";  // PBBS.CNF second section, line 21

struct RelayConfig {
    std::string failTexts[3] = {"*** RETRY COUNT EXCEEDED", "*** BUSY", "*** DISCONNECTED"};  // lines 24-26
    std::string connectedTexts[3] = {"*** CONNECTED to", "CONNECTED to", "Connected to"};     // lines 27-29
    std::string rLineMode = "Y";                                                              // line 30
    std::string beaconMode = "Y";                                                             // line 16
};

inline std::string relayStationConfig(const RelayConfig& config) {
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
    text += "*** EOF ***\r\n";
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
                                             config.beaconMode,
                                             "NO - HAVE IT ALREADY",
                                             "NO - REJECTED",
                                             "",
                                             "",
                                             kRelayConfigRoute,
                                             "",
                                             "",
                                             config.failTexts[0],
                                             config.failTexts[1],
                                             config.failTexts[2],
                                             config.connectedTexts[0],
                                             config.connectedTexts[1],
                                             config.connectedTexts[2],
                                             config.rLineMode};
    for (const std::string& line : second) text += line + "\r\n";
    return text;
}

struct StoredMessage {
    long number = 0;
    char type = 'B';
    std::string to, at, from, subject, bid;
    std::vector<std::string> body;
};

class RelayStation : public ::testing::Test {
protected:
    static constexpr Micros kSecond = 1'000'000;

    RelayStation() : root_(freshRoot()), machine_(root_, LocalTime{1993, 3, 14, 8, 0, 0, 0}) {
        makeStationTree();
        fillStationBlock(block_);
        block_.ownRoute = "#MYADD.CA.USA.NA";
    }
    // The station's directories, its RELAY settings, a route to Q6UVW and no held calls.
    void makeStationTree() {
        for (const char* dir : {"\\MERIDIAN", "\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\BBS\\LOG",
                                "\\BBS\\STATS", "\\BBS\\DATABASE", "\\BBS\\NAME", "\\BBS\\HOME", "\\MSG\\COUNT"}) {
            machine_.drive().makeDirectory(dir);
        }
        configure(RelayConfig{});
        writeFile("\\MERIDIAN\\RELAY.BBS", "Q6UVW  WW USA\r\n");
        writeFile("\\MERIDIAN\\MESSAGE.HLD", "NOBODY\r\n");
    }
    ~RelayStation() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static std::filesystem::path freshRoot() { return freshTestRoot("meridian_relay_"); }

    void configure(const RelayConfig& config) { writeFile("\\MERIDIAN\\PBBS.CNF", relayStationConfig(config)); }

    // The air of a scenario with a TNC on COM1 (and COM2), as MERIDIAN's cold start left it
    // (AUTOLF OFF, ECHO OFF) and with the channels open.
    void station(const std::string& scenarioText, bool twoTncs = false) {
        tncsim::ScenarioParse parsed = tncsim::parseScenario("set echo off\n" + scenarioText);
        ASSERT_TRUE(parsed.ok()) << (parsed.errors.empty() ? ""
                                                           : std::to_string(parsed.errors.front().line) + ": " +
                                             parsed.errors.front().message);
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
        machine_.pause(kSecond);
        machine_.readAll(1);
        if (twoTncs) machine_.readAll(2);
    }

    // A message in the store: its directory line in MESSAGE.DAT and MESSAGE.FWD, its file, its BID,
    // the counter.
    void storeMessage(const StoredMessage& m) {
        DriveStoreFiles files(machine_.drive());
        const DirectoryEntry entry{m.number, m.type, 500, m.to, m.at, m.from, "03-13-1993", m.subject};
        appendDirectoryLine(files, storepath::kDirectory, entry);
        appendDirectoryLine(files, storepath::kForward, entry);
        MessageHeader header{m.bid.empty() ? std::to_string(m.number) : m.bid.substr(1),
                             m.to,
                             m.at,
                             "03-13-1993",
                             "10:00:00",
                             m.from,
                             "",
                             m.subject};
        std::string content = formatMessageHeader(header);
        for (const std::string& line : m.body) content += line + "\r\n";
        writeFile(storepath::messageFile(m.number), content);
        if (!m.bid.empty()) appendLines(files, storepath::kBidList, std::to_string(m.number) + m.bid + "\r\n");
        // The counter as the reception leaves it: a number once given out is not given again.
        if (lastMessageNumber(files) < m.number) writeLastMessageNumber(files, m.number);
    }
    void listFor(const std::string& call, const std::vector<long>& numbers) {
        std::string content;
        for (long n : numbers) content += std::to_string(n) + "\r\n";
        writeFile("\\BBS\\MFR\\" + call + ".MFD", content);
    }
    void scriptFor(const std::string& call, const std::vector<std::string>& lines) {
        std::string content;
        for (const std::string& line : lines) content += line + "\r\n";
        writeFile("\\BBS\\MFR\\" + call + ".CON", content);
    }
    // A neighbour reached straight with "C CALL", with its list.
    void neighbour(const std::string& call, const std::vector<long>& numbers) {
        listFor(call, numbers);
        scriptFor(call, {"C " + call});
    }

    // Runs RELAY to its hand-over; the name of the program it handed over to.
    std::string runToHandBack() {
        try {
            runRelay(machine_, block_);
        } catch (const HandOver& handOver) {
            return handOver.program;
        }
        ADD_FAILURE() << "RELAY ended without a hand-over";
        return "";
    }
    // What MERIDIAN must find whenever RELAY hands back.
    void expectHandedBack(const std::string& program) {
        EXPECT_EQ(program, "MERIDIAN");
        EXPECT_EQ(block_.warmStart, 1);
        EXPECT_EQ(block_.partnerCall, "");
        EXPECT_EQ(block_.forwardMode, 0);
        EXPECT_EQ(block_.abortFlag, 0);
        EXPECT_TRUE(machine_.channelOpen(1));
    }

    std::filesystem::path host(std::string_view dosPath) const { return machine_.drive().resolve(dosPath); }
    bool fileExists(std::string_view dosPath) const { return std::filesystem::exists(host(dosPath)); }
    std::string readFile(std::string_view dosPath) const { return readHostFile(host(dosPath)); }
    void writeFile(std::string_view dosPath, std::string_view content) { writeHostFile(host(dosPath), content); }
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

inline std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace meridian::testing
