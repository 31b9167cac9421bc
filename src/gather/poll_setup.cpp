// The set-up of one poll: the refusal of a run the station did not prepare, the BBS-side
// configuration read again, the poll screen, RETRY and the quiet TNC, the several-BBS question.
#include "common/sounds.h"
#include "gather/gather_steps.h"

#include "common/text_rules.h"
#include "platform/errors.h"

namespace meridian {

using namespace gathercolour;

namespace {

const std::string kConfigFile = "\\MERIDIAN\\PBBS.CNF";
constexpr std::size_t kConfigFileMaxBytes = 256 * 1024;
constexpr std::size_t kConfigReadChunkBytes = 4096;

void reloadForwarderSection(Gather& g) {
    std::string text;
    const bool read = step(g, [&] {
        DosFile file = g.machine.drive().open(kConfigFile, FileMode::Input);
        while (!file.eof() && text.size() < kConfigFileMaxBytes) text += file.readBytes(kConfigReadChunkBytes);
    });
    if (!read) return;
    std::optional<ForwarderSection> section = parseForwarderSection(text);
    // A file without the marker or with too few lines reads past its end: a failed step.
    if (!section || !applyForwarderSection(*section, g.block, g.extras)) g.block.abortFlag = 1;
}

void drawPollScreen(Gather& g) {
    TextScreen& screen = g.machine.screen();
    drawOutsideWindow(g, 1, 1, std::string(kScreenCols, ' '), kBlack, kBlue);
    drawOutsideWindow(g, 1, 31, "*** Rev-Forward ***", kWhite, kBlue);
    drawOutsideWindow(g, 25, 1, std::string(kScreenCols, ' '), kBlue, kBlue);
    screen.setScrollWindow(2, 24);
    setColour(g, textColour(g));
    screen.clearWindow();
}

void askSeveralBbs(Gather& g) {
    TextScreen& screen = g.machine.screen();
    for (;;) {
        screen.locate(12, 1);
        g.machine.tone(900, 1);
        setColour(g, kWhite);
        g.severalBbsAnswer = upperCase(ask(g, "Are you going to connect to more than 1 bbs in this session? "));
        if (g.severalBbsAnswer.empty()) g.severalBbsAnswer = "N";
        if (g.link.waitingBytes() == 0) return;
        waitForTncReply(g);
    }
}

}  // namespace

bool pollSetUp(Gather& g) {
    Machine& m = g.machine;
    TextScreen& screen = m.screen();
    HandoverBlock& b = g.block;

    // A new poll: the text colour, no line processed yet.
    b.textColour = 11;
    g.firstLineProcessed = false;

    // Refused when the station did not prepare the run.
    screen.setScrollWindow(1, 24);
    screen.clearWindow();
    if (b.warmStart == 0 || b.ownRoute.empty()) {
        setColour(g, kLightRed);
        screen.locate(12, 1);
        screen.printLine("There must be a connect to the PBBS first!");
        attentionBeep(m);
        return false;
    }

    // The BBS-side configuration, read again for every poll.
    b.forwardMode = 1;
    b.quietMode = 0;
    g.savedOwnRoute = b.ownRoute;
    g.ownRouteSaved = true;
    reloadForwarderSection(g);

    // The poll screen, the fields cleared, the link up.
    drawPollScreen(g);
    clearWorkingFields(g);
    b.linkUp = 1;
    attentionBeep(m);

    // RETRY, sent as typed.
    screen.locate(4, 1);
    setColour(g, kLightGreen);
    g.retryAnswer = ask(g, "Set RETRY - (1 to 10)_");
    if (g.retryAnswer.empty()) g.retryAnswer = "10";
    setColour(g, kLightRed);
    g.link.sendLine("RETRY " + g.retryAnswer);
    screen.printLine("RETRY set to " + g.retryAnswer + ".");

    // Quiet TNC, then its reply.
    g.link.sendLine("MONI OFF");
    g.link.sendLine("CONOK OFF");
    g.link.sendCommand("X");
    waitForTncReply(g);

    // More than one BBS this session?
    askSeveralBbs(g);
    return true;
}

}  // namespace meridian
