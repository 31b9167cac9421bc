// A stand-in pair of programs for checking the hand-over by exec: started under the name
// "meridian" or "relay" (a link to this binary), it plays that program's part in a short
// exchange over channel 1 and hands over, so a test can watch the line and the block survive.
//
//   meridian, cold (warmStart 0): opens channel 1 on $MERIDIAN_PROBE_LINE, sends
//       "MERIDIAN COLD", sets ownCall N0CALL, countValue 1, warmStart 1, shows a text on row 5,
//       hands over to RELAY.
//   relay: sends "RELAY <ownCall> <countValue> SCREEN KEPT|SCREEN LOST", reads one line,
//       puts it in commandLine, sets countValue 2, hands over to MERIDIAN.
//   meridian, warm: reads one line, sends "MERIDIAN WARM <line> <countValue>", writes the
//       block to \FINAL.BLK and ends.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/handover.h"
#include "platform/control.h"
#include "platform/drive.h"
#include "platform/machine.h"
#include "programs/linux_program.h"

namespace {

constexpr const char* kScreenMark = "SCREEN FROM MERIDIAN";

std::string number(float value) {
    return std::to_string(static_cast<int>(value));
}

void playMeridian(meridian::Machine& machine, meridian::HandoverBlock& block) {
    if (block.warmStart == 0) {
        const char* line = std::getenv("MERIDIAN_PROBE_LINE");
        machine.openChannel(1, line != nullptr ? line : "");
        machine.writeLine(1, "MERIDIAN COLD");
        block.ownCall = "N0CALL";
        block.countValue = 1;
        block.warmStart = 1;
        machine.screen().locate(5, 1);
        machine.screen().print(kScreenMark);
        throw meridian::HandOver{"RELAY"};
    }
    const std::string line = machine.readLine(1);
    machine.writeLine(1, "MERIDIAN WARM " + line + " " + number(block.countValue));
    meridian::DosFile out = machine.drive().open("\\FINAL.BLK", meridian::FileMode::Output);
    out.write(meridian::serializeHandoverBlock(block));
    out.close();
    throw meridian::EndProgram{0};
}

void playRelay(meridian::Machine& machine, meridian::HandoverBlock& block) {
    const bool screenKept = machine.screen().shows(kScreenMark);
    machine.writeLine(
        1, "RELAY " + block.ownCall + " " + number(block.countValue) + (screenKept ? " SCREEN KEPT" : " SCREEN LOST"));
    block.commandLine = machine.readLine(1);
    block.countValue = 2;
    throw meridian::HandOver{"MERIDIAN"};
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = std::filesystem::path(argv[0]).filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* const usage = "usage: handover_probe (as meridian or relay, by its file name)\n";
    if (name == "RELAY") return meridian::runOnLinux("RELAY", playRelay, argc, argv, usage);
    return meridian::runOnLinux("MERIDIAN", playMeridian, argc, argv, usage);
}
