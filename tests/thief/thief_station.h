// A station for the Message Thief's tests: a temporary drive with the tree, MT.CNF and the
// store's directories, a simulated TNC (tncsim) on COM1 hearing the scenario's air, and a
// console over them whose Thief is run directly, on the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/station.h"
#include "platform/sim/sim_machine.h"
#include "thief/message_thief.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian::testing {

inline std::string thiefConfig(const std::string& strict = "Y", const std::string& line2 = "BUCKET",
                               const std::string& hour = "*") {
    return "ON\r\n" + line2 + "\r\nN0STA\r\nN0STA\r\n" + strict + "\r\n" + hour +
        "\r\n10\r\n\xC0Q\xC0\r\n\x03\x03\x03\r\n";
}

class ThiefStation {
public:
    static constexpr sim::Micros kSecond = 1'000'000;

    explicit ThiefStation(const std::string& scenario, LocalTime start = LocalTime{1992, 1, 23, 10, 30, 15})
        : air(tncsim::parseScenario(scenario).scenario),
          tnc(air, "TNC1"),
          machine(root.path, start),
          console(machine, block) {
        for (const char* dir : {"MERIDIAN", "MSG", "BBS", "BBS/RELAY", "BBS/MFR"}) {
            std::filesystem::create_directories(root.path / dir);
        }
        machine.attach("COM1", tnc);
        machine.openChannel(1, "COM1:9600,N,8,1");
        block.tncType = "K";
        block.twoTnc = "TNC=1";
        block.ownCall = "N0STA";
        block.textColour = 11;
        block.addressedTnc = 1;
        block.commandLine = "Com:1";
        console.mtAuto = "ON";
        writeBytes("MERIDIAN/MT.CNF", thiefConfig());
        machine.drive().changeDirectory("\\MERIDIAN");
    }

    void writeBytes(const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories((root.path / relative).parent_path());
        std::ofstream(root.path / relative, std::ios::binary) << bytes;
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(root.path / relative); }
    std::string read(const std::string& relative) const { return readHostFile(root.path / relative); }

    // Runs the Thief as ALT B would (terminal mode), or unattended (PBBS-ready mode); Esc at
    // `escAtSeconds` after now unless it leaves by itself first.
    void run(double escAtSeconds, bool operatorThere = true) {
        console.mode = operatorThere ? kTerminalMode : kPbbsReadyMode;
        if (escAtSeconds > 0) {
            machine.pressKeyAt(machine.nowMicros() + static_cast<sim::Micros>(escAtSeconds * kSecond),
                               std::string(1, '\x1b'));
        }
        runMessageThief(ThiefRun{console, memory, [this](Console&) { ++maintenanceRuns; }});
    }

    std::string toProgram() const { return air.transcript().joined(tncsim::TranscriptKind::ToProgram, "TNC1"); }
    std::string fromProgram() const { return air.transcript().joined(tncsim::TranscriptKind::FromProgram, "TNC1"); }

    RootHolder root;
    tncsim::Air air;
    tncsim::Tnc tnc;
    sim::SimMachine machine;
    HandoverBlock block;
    Console console;
    ThiefMemory memory;
    int maintenanceRuns = 0;
};

}  // namespace meridian::testing
