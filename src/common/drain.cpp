// The TNC input drain. Errors skip the failing step; a channel that is not open reads
// as empty.
#include "common/drain.h"

#include "platform/errors.h"

namespace meridian {

namespace {

constexpr int kInitialisingMode = 3;

bool anyWaiting(Machine& machine, const HandoverBlock& block) {
    return bytesWaitingOrNone(machine, 1) > 0 || (twoTncs(block) && bytesWaitingOrNone(machine, 2) > 0);
}

// The pause between two reads: long enough for the TNC to deliver its next byte, over as soon
// as one is there.
void pauseForMore(Machine& machine, const HandoverBlock& block) {
    const Micros deadline = machine.clockMicros() + kDrainPauseMicros;
    while (!anyWaiting(machine, block) && machine.clockMicros() < deadline) {}
}

}  // namespace

std::size_t bytesWaitingOrNone(Machine& machine, int channel) {
    if (!machine.channelOpen(channel)) return 0;
    std::size_t waiting = 0;
    skipOnError([&] { waiting = machine.bytesWaiting(channel); });
    return waiting;
}

void drainTncInput(Machine& machine, HandoverBlock& block, int& mode) {
    TextScreen& screen = machine.screen();
    const bool keepWindows = block.lineCounter == 1;
    const int colour = static_cast<int>(block.textColour);
    if (!keepWindows) {
        screen.setColours(colour, 0);
        screen.setScrollWindow(2, 24);
        screen.locate(20, 1);
    }
    if (mode == kInitialisingMode) {
        screen.setScrollWindow(2, 19);
        screen.locate(19, 1);
    }
    std::string line;
    do {
        std::string got;
        if (mode == kInitialisingMode) {
            if (bytesWaitingOrNone(machine, 1) > 0) skipOnError([&] { got = machine.readBytes(1, 1); });
            if (twoTncs(block) && bytesWaitingOrNone(machine, 2) > 0) {
                skipOnError([&] { got = machine.readBytes(2, 1); });
            }
        } else {
            skipOnError([&] { got = machine.readAll(1); });
            if (twoTncs(block)) skipOnError([&] { got = machine.readAll(2); });
        }
        pauseForMore(machine, block);
        if (mode == kInitialisingMode && !got.empty()) {
            const char byte = got[0];
            if (byte == ':') {
                screen.locate(19, 1);
            } else {
                line += byte;
                if (line == "cmd") line.clear();
                if (byte == '\r' || line.size() >= kDrainLineLimit) {
                    screen.print(line);
                    line.clear();
                }
            }
        }
    } while (anyWaiting(machine, block));
    if (!keepWindows) {
        screen.setColours(colour, 0);
        screen.setScrollWindow(2, 19);
    }
}

}  // namespace meridian
