// The connects of a poll: through a node when one is asked, then the standard connect request
// to the BBS, and the partner's callsign read from it.
#include "gather/gather_steps.h"

#include "common/ring_tone.h"

#include "common/screen_guard.h"
#include "common/station_log.h"
#include "common/text_rules.h"
#include "gather/gather.h"

namespace meridian {

using namespace gathercolour;

namespace {

constexpr std::size_t kPartnerScanChars = 60;
constexpr Micros kLinkWaitSliceMicros = 60'000'000;  // a wait for the node without a limit looks round this often

}  // namespace

bool nodeConnect(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    g.link.sendLine(g.nodeRequest);
    setColour(g, kLightMagenta);
    screen.print("Attempting connection to Node " + (g.nodeRequest.size() > 2 ? g.nodeRequest.substr(2, 12) : "") +
                 ".  ");
    m.sleepSeconds(1);
    setColour(g, kLightBlue);
    screen.printLine("    Hit Enter to ABORT!");
    setColour(g, kLightRed);
    for (;;) {
        if (g.link.waitingBytes() > 0) {
            m.sleepSeconds(2);
            std::string text = g.link.takeAll();
            if (startsWith(text, "cmd:")) text.erase(0, 4);
            screen.print(text);
            const std::string upper = upperCase(text);
            if (contains(upper, "*** C")) {
                ringTone(m, "");
                return true;
            }
            if (contains(upper, "***")) {
                m.tone(200, 1);
                return true;
            }
        }
        if (g.link.keyPressed()) {
            g.link.disconnectTwice();
            m.tone(500, 1);
            show(g, "Aborted connect request!", kBlinkingLightRed);
            return false;
        }
        m.waitForByteOrKey(m.clockMicros() + kLinkWaitSliceMicros, {kLinkChannel});
    }
}

bool standardConnect(Gather& g) {
    TextScreen& screen = g.machine.screen();
    HandoverBlock& b = g.block;
    setColour(g, kYellow);
    g.connectRequest = upperCase(ask(g, "Enter standard connect request_"));
    setColour(g, kLightMagenta);
    screen.print("Attempting to: ");
    show(g, g.connectRequest, kLightGreen);
    g.link.sendLine(g.connectRequest);
    if (!startsWith(g.connectRequest, "C ")) {
        screen.clearWindow();
        screen.locate(12, 1);
        setColour(g, kWhite);
        screen.printLine("Improper command...");
        return false;
    }
    b.partnerCall = partnerFromConnectRequest(g.connectRequest);
    b.requesterCall = b.partnerCall;
    drawOutsideWindow(g, 25, 10, " Rev-forwarding to " + b.partnerCall + " ", kWhite, kBlue);
    g.lastLineAt = g.machine.clockMicros();
    g.gotFirstLine = false;
    g.storedCount = 0;
    logEvent(g.machine, "GATHER: poll of " + b.partnerCall + " begins");
    return true;
}

std::string partnerFromConnectRequest(std::string_view request) {
    if (!startsWith(request, "C ")) return "";
    const std::string_view considered = request.substr(2, kPartnerScanChars);
    return std::string(considered.substr(0, considered.find_first_of("- \r")));
}

}  // namespace meridian
