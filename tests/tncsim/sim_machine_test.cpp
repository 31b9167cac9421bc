// Simulated TNCs attached to the simulated machine's serial devices, driven through the
// machine's channels as the programs drive them, on the machine's clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/sim_machine.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace tncsim {
namespace {

using meridian::LocalTime;
using meridian::sim::SimMachine;

class TncOnSimMachine : public ::testing::Test {
protected:
    TncOnSimMachine()
        : root_(freshRoot()),
          air_(parseScenario(R"(
bbs N0BBS
  message SB ALL @ WW < N0BBS $1001_N0BBS
  title Club meeting
  text Friday.
end
)")
                   .scenario),
          tnc1_(air_, "TNC1"),
          tnc2_(air_, "TNC2"),
          machine_(root_, LocalTime{1993, 3, 14, 8, 0, 0, 0}) {
        machine_.attach("COM1", tnc1_);
        machine_.attach("COM2", tnc2_);
    }
    ~TncOnSimMachine() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path freshRoot() {
        auto root = std::filesystem::temp_directory_path() /
            ("tncsim_sim_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        return root;
    }
    // Everything that arrives on a channel within `seconds`.
    std::string collect(int channel, double seconds) {
        std::string got;
        Micros until = machine_.nowMicros() + static_cast<Micros>(seconds * 1e6);
        while (machine_.nowMicros() < until) {
            got += machine_.readAll(channel);
            machine_.pause(10'000);
        }
        return got + machine_.readAll(channel);
    }

    std::filesystem::path root_;
    Air air_;
    Tnc tnc1_;
    Tnc tnc2_;
    SimMachine machine_;
};

TEST_F(TncOnSimMachine, CommandsAndAnswersTravelAtLineSpeed) {
    machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    Micros start = machine_.nowMicros();
    machine_.writeLine(1, "AUTOLF OFF");
    machine_.writeLine(1, "MONI OFF");
    std::string answer;
    while (answer.find("MONITOR was ON\rcmd:") == std::string::npos && machine_.nowMicros() - start < 5'000'000) {
        answer += machine_.readAll(1);
        machine_.pause(1'000);
    }
    EXPECT_EQ(answer, "AUTOLF OFF\r\nAUTOLF was ON\r\ncmd:MONI OFF\rMONITOR was ON\rcmd:");
    // The 61 bytes of the answers come back at 1.04 ms a byte (9600 baud).
    EXPECT_GE(machine_.nowMicros() - start, 61 * 1'042);
    EXPECT_EQ(tnc1_.commands(), (std::vector<std::string>{"AUTOLF OFF", "MONI OFF"}));
    EXPECT_EQ(machine_.sentTo("COM1"), "AUTOLF OFF\rMONI OFF\r");
}

TEST_F(TncOnSimMachine, ForwardingExchangeWithTheNeighbour) {
    machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    machine_.writeLine(1, "ECHO OFF");
    machine_.writeLine(1, "AUTOLF OFF");
    machine_.writeLine(1, "MYC N0STA");
    machine_.writeLine(1, "C N0BBS");
    std::string got = collect(1, 3);
    EXPECT_NE(got.find("*** CONNECTED to N0BBS\r[XX-1.0-H$]\r>\r"), std::string::npos) << got;
    machine_.writeLine(1, "[PU-4.37-NB$]");
    EXPECT_EQ(collect(1, 2), ">\r");
    machine_.writeLine(1, "SB ALL @ WW < N0STA $77_N0STA");
    EXPECT_EQ(collect(1, 2), "OK\r");
    machine_.writeLine(1, "Test title");
    machine_.writeLine(1, "R:930314/0800z 1@N0STA.#RIV");
    machine_.writeLine(1, "Body text");
    machine_.writeLine(1, "\x1A");
    EXPECT_EQ(collect(1, 3), ">\r");
    machine_.writeLine(1, "F>");
    EXPECT_EQ(collect(1, 2), "SB ALL @ WW < N0BBS $1001_N0BBS\r");
    machine_.writeLine(1, "Ok - send it.");
    EXPECT_EQ(collect(1, 2), "Club meeting\rFriday.\r\x1A\r");
    machine_.writeLine(1, "F>");
    EXPECT_EQ(collect(1, 2), ">\r");
    machine_.write(1, "\x03");
    machine_.writeLine(1, "D");
    EXPECT_EQ(collect(1, 3), "\rcmd:\rcmd:\r*** DISCONNECTED\rcmd:");
    EXPECT_NE(air_.transcript().heardBy("N0BBS").find("Test title\rR:930314/0800z 1@N0STA.#RIV\rBody text\r\x1A\r"),
              std::string::npos);
}

TEST_F(TncOnSimMachine, SecondTncOnItsOwnDeviceHearsTheFirst) {
    machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    machine_.openChannel(2, "COM2:9600,N,8,1,CS0,DS0,CD0");
    machine_.writeLine(2, "ECHO OFF");
    machine_.writeLine(1, "MYC N0STA");
    machine_.writeLine(1, "CONVERS");
    machine_.writeLine(1, "N0STA PBBS is on line");
    machine_.write(1, "\x03");
    collect(1, 1);
    std::string heard = collect(2, 2);
    EXPECT_NE(heard.find("N0STA>CQ: <UI>\r\nN0STA PBBS is on line\r\n"), std::string::npos) << heard;
    // The program closes and reopens its port: the TNC keeps its state.
    machine_.closeChannel(1);
    machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
    machine_.writeLine(1, "MYC");
    EXPECT_NE(collect(1, 1).find("MYCALL N0STA"), std::string::npos);
}

}  // namespace
}  // namespace tncsim

namespace tncsim {
namespace {

// A TNC that goes away while its link is up and bytes are on the way to it: the air and the
// other TNC go on without it.
TEST(TncLifetime, ATncRemovedMidLinkLeavesTheAirWorking) {
    Air air(parseScenario("set beacon 5\nbbs N0BBS\nend\n").scenario);
    Tnc survivor(air, "TNC2");
    std::string heard;
    survivor.setOutput([&](std::string_view bytes) { heard += bytes; });
    Micros now = 1'000'000;
    {
        Tnc leaving(air, "TNC1");
        leaving.receive("MYC N0STA\rC N0BBS\r", now);
        now += 2'000'000;
        leaving.advance(now);
        leaving.receive("[PU-4.37-NB$]\r", now);  // the prompt is on its way back when it goes
        now += 100'000;
        leaving.advance(now);
    }
    survivor.receive("MYC N0TWO\rBT still here\r", now);
    for (int step = 0; step < 1000; ++step) {
        std::optional<Micros> wake = survivor.nextWake();
        if (!wake || *wake > now + 20'000'000) break;
        now = std::max(now, *wake);
        survivor.advance(now);
    }
    EXPECT_NE(air.transcript().heardBy("N0BBS").find("[PU-4.37-NB$]"), std::string::npos);
    auto notes = air.transcript().notes("N0BBS");
    EXPECT_NE(std::find(notes.begin(), notes.end(), "disconnected from N0STA"), notes.end());
}

}  // namespace
}  // namespace tncsim
