// The stand-in PBBS program with a caller on the simulated air: what it sends back to the TNC
// never holds a byte the TNC would take as a command, and the TNC's own prompts after the
// hand-over are not answered as if the caller had typed them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/handover.h"
#include "pbbs/pbbs.h"
#include "platform/control.h"
#include "platform/sim/sim_machine.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian {
namespace {

constexpr Micros kSecond = 1'000'000;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A caller connects to the station's TNC in PBBS-ready mode; the console hands the caller
// over with its last commands still being answered, and the stand-in PBBS takes the call.
class PbbsCall : public ::testing::Test {
protected:
    PbbsCall()
        : root_(std::filesystem::temp_directory_path() /
                ("meridian_pbbs_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))),
          machine_((std::filesystem::remove_all(root_), std::filesystem::create_directories(root_ / "MERIDIAN"), root_),
                   LocalTime{1992, 6, 1, 12, 0, 0, 0}) {
        block_.ownCall = "N0CALL";
        block_.connectText = "*** CONNECTED to";
        block_.disconnectText = "*** DISCONNECTED";
        block_.warmStart = 1;
    }
    ~PbbsCall() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The caller's steps once the link is up; returns the program the PBBS handed back to.
    std::string call(const std::string& callerSteps) {
        tncsim::ScenarioParse parsed = tncsim::parseScenario("station N0CAL\n  callin 5\n" + callerSteps + "end\n");
        EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors.front().message);
        air_ = std::make_unique<tncsim::Air>(parsed.scenario);
        tnc_ = std::make_unique<tncsim::Tnc>(*air_, "TNC1");
        machine_.attach("COM1", *tnc_);
        machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
        // The TNC as PBBS-ready mode leaves it.
        for (const char* command : {"AUTOLF OFF", "ECHO OFF", "MYC N0CALL", "STREAMSW $7E/$7C", "CONOK ON"})
            machine_.writeLine(1, command);
        std::string seen;
        while (seen.find("*** CONNECTED to N0CAL") == std::string::npos && machine_.nowMicros() < 60 * kSecond + start())
            seen += machine_.readAll(1);
        EXPECT_NE(seen.find("*** CONNECTED to N0CAL"), std::string::npos) << seen;
        // The console's last bytes before the hand-over; the TNC's answers come to the PBBS.
        machine_.write(1, "\x03|A\rCONVERS\r");
        commandsBefore_ = tnc_->commands().size();
        block_.commandLine = "*** CONNECTED to N0CAL\r";
        try {
            runPbbs(machine_, block_);
        } catch (const HandOver& handOver) {
            return handOver.program;
        }
        return "";
    }

    Micros start() const { return sim::SimMachine::toMicros(LocalTime{1992, 6, 1, 12, 0, 0, 0}); }
    std::string heardByCaller() const { return air_->transcript().heardBy("N0CAL"); }
    // The command lines the TNC ran once the PBBS had the call.
    std::vector<std::string> commandsDuringTheCall() const {
        return {tnc_->commands().begin() + static_cast<std::ptrdiff_t>(commandsBefore_), tnc_->commands().end()};
    }
    // What the PBBS wrote to the TNC.
    std::string sentByPbbs() const {
        const std::string& sent = machine_.sentTo("COM1");
        const std::string handOver = "\x03|A\rCONVERS\r";
        return sent.substr(sent.find(handOver) + handOver.size());
    }

    std::filesystem::path root_;
    std::unique_ptr<tncsim::Air> air_;  // the devices outlive the machine
    std::unique_ptr<tncsim::Tnc> tnc_;
    sim::SimMachine machine_;
    HandoverBlock block_;
    std::size_t commandsBefore_ = 0;
};

TEST_F(PbbsCall, TheTncsPromptsAfterTheHandOverAreNotTheCallersLines) {
    ASSERT_EQ(call("  wait N0CALL>\n  send hello there\n  wait Noted\n  send B\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Welcome to N0CALL's PBBS, N0CAL."), std::string::npos) << heard;
    EXPECT_EQ(heard.find("cmd:"), std::string::npos) << heard;
    EXPECT_EQ(occurrences(heard, "Noted: "), 1u) << heard;
    EXPECT_NE(heard.find("Noted: hello there\r"), std::string::npos) << heard;
    EXPECT_NE(heard.find("73 de N0CALL"), std::string::npos) << heard;
}

// Ctrl-C would put the TNC into command mode and run the rest of the line as commands; XOFF
// would stop its output; a stream switch would send the rest to another stream.
TEST_F(PbbsCall, NoControlByteOrStreamSwitchFromTheCallerReachesTheTnc) {
    ASSERT_EQ(call("  wait N0CALL>\n"
                   "  send \"one\x03" "D\"\n  wait Noted\n"
                   "  send \"two\x13\x11\x1b[2J\x7f end\"\n  wait end\n"
                   "  send \"three |Bto B ~Aand A\"\n  wait and A\n"
                   "  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Noted: oneD\r"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("Noted: two[2J end\r"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("Noted: three Bto B Aand A\r"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("73 de N0CALL"), std::string::npos);
    // The TNC stayed in converse mode until the PBBS's own disconnect.
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS", "D"}));
    // Besides line ends, the one control byte the PBBS sends is the Ctrl-C of that disconnect.
    const std::string sent = sentByPbbs();
    std::string controls;
    for (const char ch : sent) {
        const auto code = static_cast<unsigned char>(ch);
        if ((code < 32 && ch != '\r') || code == 127 || ch == '|' || ch == '~') controls += ch;
    }
    EXPECT_EQ(controls, "\x03") << tncsim::Transcript::visible(sent);
    EXPECT_EQ(sent.substr(sent.size() - 3), "\x03" "D\r");
}

}  // namespace
}  // namespace meridian
