// The habits GATHER's steps share: showing a line, the error policy of its link, the TNC's
// reply, the port drain and switch.
#include "gather/gather_state.h"

#include "common/drain.h"
#include "common/tnc_switch.h"
#include "platform/errors.h"

namespace meridian {

namespace {

using namespace gathercolour;
constexpr Micros kOneSecondMicros = 1'000'000;
constexpr Micros kSilentTncKeyMicros = 5'000'000;    // after this long without a reply a key gives up
constexpr Micros kLinkWaitSliceMicros = 60'000'000;  // a wait for the link without a limit looks round this often

}  // namespace

Gather::Gather(Machine& m, HandoverBlock& b)
    : machine(m),
      block(b),
      link(
          m, [this](const DosError& error) { failedStep(*this, error); }, [this] { lineLost = true; },
          Link::ClosedChannel::Fails) {}

void failedStep(Gather& g, const DosError& error) {
    g.machine.debug("GATHER: ERROR #" + std::to_string(error.number()) + " " + error.what());
    if (error.number() == kBadFileNameOrNumber && !g.handingBack) throw HandBackNow{};
    g.block.abortFlag = 1;
}

void setColour(Gather& g, int foreground) {
    g.machine.screen().setColours(foreground, kBlack);
}

void show(Gather& g, std::string_view text, int foreground) {
    setColour(g, foreground);
    g.machine.screen().printLine(text);
}

int textColour(const Gather& g) {
    return static_cast<int>(g.block.textColour);
}

std::string ask(Gather& g, std::string_view prompt) {
    return g.machine.inputLine(prompt);
}

void drawOutsideWindow(Gather& g, int row, int col, std::string_view text, int foreground, int background) {
    g.machine.screen().printAt(row, col, text, foreground, background);
}

void portDrain(Gather& g) {
    TextScreen& screen = g.machine.screen();
    const bool keepWindows = g.block.lineCounter == 1;
    if (!keepWindows) {
        screen.setScrollWindow(2, 24);
        screen.locate(20, 1);
    }
    g.machine.pause(kOneSecondMicros);
    do {
        if (g.machine.channelOpen(1)) skipOnError([&] { g.machine.readAll(1); });
        if (twoTncs(g.block) && g.machine.channelOpen(2)) skipOnError([&] { g.machine.readAll(2); });
    } while (bytesWaitingOrNone(g.machine, 1) > 0 || (twoTncs(g.block) && bytesWaitingOrNone(g.machine, 2) > 0));
    if (!keepWindows) screen.setScrollWindow(2, 19);
}

void portSwitching(Gather& g) {
    if (twoTncs(g.block)) switchTnc(g.machine, g.block, "", g.drainMode);
    portDrain(g);
}

// (Keys typed ahead do not cut short the reply of a TNC that answers.)
void waitForTncReply(Gather& g) {
    const Micros startedAt = g.machine.clockMicros();
    while (g.link.waitingBytes() == 0) {
        const Micros now = g.machine.clockMicros();
        if (now - startedAt >= kSilentTncKeyMicros) {
            if (g.machine.keyWaiting()) return;
            g.machine.waitForByteOrKey(now + kLinkWaitSliceMicros, {kLinkChannel});
        } else if (!g.machine.keyWaiting()) {
            // (Keys typed ahead would end this sleep at once: then the time is polled.)
            g.machine.waitForByteOrKey(startedAt + kSilentTncKeyMicros, {kLinkChannel});
        }
    }
    do {
        g.machine.pause(kOneSecondMicros);
        g.link.takeAll();
    } while (g.link.waitingBytes() > 0);
}

void clearWorkingFields(Gather& g) {
    g.nodeRequest.clear();
    g.connectRequest.clear();
    g.lastLine.clear();
    g.lastLineAt = g.machine.clockMicros();
    g.gotFirstLine = false;
    g.identification = Identification::NothingSent;
    g.lines.clear();
}

}  // namespace meridian
