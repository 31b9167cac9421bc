// The operator's key commands, as the key table allows them: which key acts in which mode and
// connection state, and the small actions told in full (shell, reader, editor, hard
// disconnect, screen buffer, active TNC, exit, help, statistics, clear, split screen). Larger
// actions call their subsystem's entry routine inside the frame the console puts around it.
#include "console/keys.h"

#include "common/screen_guard.h"
#include "common/sounds.h"
#include "common/text_rules.h"
#include "common/time_limits.h"
#include "console/framed_window.h"
#include "console/scheduler.h"
#include "console/tnclink.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"

namespace meridian {

namespace {

// A mode switch (enterTerminalMode or enterPbbsReadyMode), then the TNCs woken as it goes back
// to the top of the loop.
void switchThenWake(LoopState& s, void (*enterMode)(LoopState&)) {
    try {
        enterMode(s);
    } catch (const BackToTop&) {
        wakeTncs(s.c);
        throw;
    }
}

using namespace colour;
constexpr int kBlinkingYellow = kYellow + kBlink;

const std::string kEnter(1, keys::kEnter);
const std::string kCtrlC(1, '\x03');

void send(Console& c, int channel, std::string_view line) {
    skipOnError([&] { c.machine.writeLine(channel, line); });
}

bool connected(const LoopState& s) {
    return s.c.block.linkUp != 0;
}
bool busy(const LoopState& s) {
    return connected(s) || s.c.downloadActive;
}
int textColour(const Console& c) {
    return static_cast<int>(c.block.textColour);
}

void openWindow(LoopState& s, std::string_view selector) {
    drawWindow(s.c, selector);
}

void at(TextScreen& screen, int row, int col, int fg, int bg, std::string_view text) {
    screen.setColours(fg, bg);
    screen.locate(row, col);
    screen.print(text);
}

void changeToHome(Console& c) {
    skipOnError([&] { c.machine.drive().changeDirectory("\\MERIDIAN"); });
}

// A command line through the station's interpreter; a missing program only makes it report.
void shellLine(Console& c, std::string_view line) {
    int status = 0;
    skipOnError([&] { status = c.machine.runCommand(line); });
    if (status == kFileNotFound) c.machine.debug("shell: no program answers " + std::string(line));
}

void saveScreen(LoopState& s) {
    s.c.machine.screen().saveSnapshot(1);
}
void restoreScreen(LoopState& s) {
    s.c.machine.screen().restoreSnapshot(1);
}

void runEntry(LoopState& s, const std::function<void(Console&)>& entry) {
    if (entry) entry(s.c);
}

}  // namespace

bool keyReadOnlyInTerminalMode(const std::string& key) {
    return key != keys::extended(keys::kDown) && key != keys::extended(keys::kUp);
}

void downloadPathKey(LoopState& s) {
    runEntry(s, s.entries.setDownloadPath);
}

void shellKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    if (busy(s)) return;
    quietTncs(c);
    screen.setScrollWindow(1, kScreenRows);
    c.block.abortFlag = 4;
    runScreenGuard(m, c.block);
    c.block.abortFlag = 0;
    at(screen, 1, 1, kYellow, kBlue, "Type EXIT to return....");
    changeToHome(c);
    screen.showCursor(true);
    skipOnError([&] { m.interactiveShell(); });
    changeToHome(c);
    c.block.abortFlag = 3;
    runScreenGuard(m, c.block);
    c.block.abortFlag = 0;
    enterTerminalMode(s);
}

void readFilesKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    if (busy(s)) return;
    quietTncs(c);
    if (c.soundOn()) attentionBeep(c.machine);
    saveScreen(s);
    openWindow(s, window::kReadFiles);
    at(screen, 10, 17, kWhite, 2, "Looking for RN.COM / DR.COM.");
    screen.setColours(kWhite, kBlue);
    skipOnError([&] { c.machine.drive().changeDirectory("\\"); });
    shellLine(c, "RN");
    changeToHome(c);
    restoreScreen(s);
}

void headerFilterKey(LoopState& s) {
    if (connected(s)) return;
    runEntry(s, s.entries.headerFilter);
}

void editorKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    if (busy(s)) return;
    quietTncs(c);
    if (c.soundOn()) attentionBeep(c.machine);
    openWindow(s, window::kEditor);
    at(screen, 10, 21, kWhite, kBrown, "Looking for EDITOR.EXE");
    shellLine(c, "EDITOR.EXE");
    screen.setColours(textColour(c), kBlack);
    screen.clearWindow();
    drawTerminalKeyLine(s);
    drawTitleBar(s);
    enterTerminalMode(s);
}

void whoKey(LoopState& s) {
    if (busy(s)) return;
    saveScreen(s);
    runEntry(s, s.entries.whoConnected);
    restoreScreen(s);
}

void hardDisconnectKey(LoopState& s) {
    Console& c = s.c;
    if (c.soundOn()) attentionBeep(c.machine);
    send(c, 1, kCtrlC + "|A");
    send(c, 1, "D");
    send(c, 1, "D");
    s.lineSource = 1;
    processLine(s, "*** DISCONNECTED\r");
    throw BackToTop{};
}

void editForwardFileKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    c.machine.setHotKey(10, HotKeyState::Off);
    if (busy(s)) return;
    skipOnError([&] { c.captureFile.close(); });
    c.downloadActive = false;
    quietTncs(c);
    openWindow(s, window::kEditor);
    at(screen, 10, 21, kYellow, kBrown, " Edit MESSAGE.FWD file");
    shellLine(c, "EDITOR \\MSG\\MESSAGE.FWD");
    screen.setColours(textColour(c), kBlack);
    screen.clearWindow();
    switchThenWake(s, enterTerminalMode);
    wakeTncs(c);
}

void screenBufferKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    saveScreen(s);
    at(screen, 19, 1, kBlinkingYellow, kBlack, "Saving/viewing screen buffers, looking for LIST.COM...");
    attentionBeep(c.machine);
    skipOnError([&] { c.machine.drive().replaceFile("\\MERIDIAN\\SCRNDMP.TXT", c.screenBuffer); });
    shellLine(c, "LIST SCRNDMP.TXT");
    restoreScreen(s);
}

void activeTncKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    openWindow(s, window::kPortChoice);
    if (c.twoTncs()) {
        at(screen, 14, 22, kWhite, kBlue, "");
        const std::string answer = m.inputLine("Enter COM port number, -- (1/4) ", 2);
        const float number = static_cast<float>(numberValue(answer, kValNumber));
        c.block.addressedTnc = number == c.block.tncNumber2 ? c.block.tncNumber2 : c.block.tncNumber1;
        makeTncActive(c, c.tnc1Active() ? 1 : 2);
    } else {
        at(screen, 14, 22, kLightGreen, kBlue, "No PORT 2 found!");
        attentionBeep(m);
        m.sleepSeconds(2);
    }
    screen.setColours(textColour(c), kBlack);
}

void logoKey(LoopState& s) {
    Console& c = s.c;
    c.machine.screen().setScrollWindow(1, kScreenRows);
    runEntry(s, s.entries.showLogo);
    c.block.abortFlag = 0;
    c.machine.sleepSeconds(kLogoSeconds);
    enterTerminalMode(s);
}

void exitKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    saveScreen(s);
    quietTncs(c);
    openWindow(s, window::kQuit);
    at(screen, 14, 22, kWhite, kRed, "Are you sure? -- (Y/N) ");
    const std::string answer = upperCase(m.waitKey());
    m.tone(900, 1);
    if (!answer.empty() && answer[0] != '\0') screen.print(answer);
    if (answer == "Y") {
        quietTncs(c);
        skipOnError([&] { c.captureFile.close(); });
        skipOnError([&] { m.drive().remove("JUNK.TXT"); });
        if (c.twoTncs()) {
            send(c, 2, "MONI OFF");
            send(c, 2, "CONOK OFF");
        }
        attentionBeep(m);
        screen.setScrollWindow(1, kScreenRows);
        screen.setColours(kLightCyan, kBlack);
        screen.clearAll();
        screen.locate(24, 1);
        changeToHome(c);
        skipOnError([&] { m.drive().remove("T.TMP"); });
        screen.setCursorShape(6, 7);
        screen.showCursor(true);
        throw EndProgram{0};
    }
    screen.locate(19, 1);
    screen.showCursor(false);
    m.sleepSeconds(1);
    restoreScreen(s);
    throw BackToTop{};
}

void messageThiefKey(LoopState& s) {
    Console& c = s.c;
    openWindow(s, window::kMessageThief);
    at(c.machine.screen(), 14, 22, kYellow, kRed, "Accessing MESSAGE THIEF!");
    c.machine.sleepSeconds(1);
    c.block.commandLine = "Com:" + basicNumberText(c.block.addressedTnc);
    runEntry(s, s.entries.messageThief);
    s.guardShown = false;
    enterTerminalMode(s);
}

void clearBufferKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    screen.setScrollWindow(2, 19);
    screen.clearWindow();
    attentionBeep(c.machine);
    at(screen, 19, 1, kLightRed, kBlack, "Screen buffer cleared...");
    c.screenBuffer.clear();
    screen.setScrollWindow(21, 24);
    screen.clearWindow();
    screen.setScrollWindow(2, 19);
    screen.setColours(textColour(c), kBlack);
}

void maintenanceKey(LoopState& s) {
    Console& c = s.c;
    openWindow(s, window::kMaintenance);
    at(c.machine.screen(), 10, 11, kYellow, kRed, "Accessing CHANGE.");
    quietTncs(c);
    drain(c);
    c.screenBuffer.clear();
    runEntry(s, s.entries.dailyMaintenance);
    c.block.abortFlag = 0;
    changeToHome(c);
    switchThenWake(s, enterPbbsReadyMode);
}

void clearForwardingKey(LoopState& s) {
    Console& c = s.c;
    saveScreen(s);
    runEntry(s, s.entries.clearForwardingFiles);
    restoreScreen(s);
    send(c, 1, "MONI ON");
    if (c.block.warmStart == 4) {
        c.block.warmStart = 1;
        enterTerminalMode(s);
    }
}

void helpKey(LoopState& s) {
    TextScreen& screen = s.c.machine.screen();
    saveScreen(s);
    openWindow(s, window::kHelp);
    restoreScreen(s);
    screen.setScrollWindow(2, 24);
    screen.setScrollWindow(std::min(19, s.c.dividerRow + 1), 20);
    screen.locate(19, 1);
    screen.setColours(textColour(s.c), kBlack);
}

void editRoutingKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    quietTncs(c);
    openWindow(s, window::kEditor);
    screen.locate(10, 21);
    at(screen, 10, 21, kYellow, kBrown, "Editing RELAY.BBS file!");
    drainKeepingWindows(c);
    screen.setColours(kWhite, kBlack);
    shellLine(c, "EDITOR RELAY.BBS");
    screen.setColours(textColour(c), kBlack);
    screen.clearWindow();
    switchThenWake(s, enterTerminalMode);
}

void statisticsKey(LoopState& s) {
    Console& c = s.c;
    Machine& m = c.machine;
    saveScreen(s);
    openWindow(s, window::kStatistics);
    at(m.screen(), 14, 22, kLightGreen, kRed, "Accessing STATS directory!");
    attentionBeep(m);
    m.screen().setScrollWindow(1, kScreenRows);
    m.sleepSeconds(1);
    skipOnError([&] { m.drive().changeDirectory("\\BBS\\STATS"); });
    shellLine(c, "DR");
    changeToHome(c);
    restoreScreen(s);
}

void copyMessageKey(LoopState& s) {
    Console& c = s.c;
    saveScreen(s);
    quietTncs(c);
    runEntry(s, s.entries.copyMessage);
    wakeTncs(c);
    send(c, 1, "MONI ON");
    c.block.cursorRow = 19;
    c.block.cursorCol = 1;
    restoreScreen(s);
}

void readMessagesKey(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    saveScreen(s);
    quietTncs(c);
    openWindow(s, window::kRelay);
    at(screen, 10, 10, kYellow, kRed, "Accessing \\MSG directory to read messages");
    quietTncs(c);
    drain(c);
    screen.setColours(kWhite, kRed);
    runEntry(s, s.entries.messageSearch);
    changeToHome(c);
    restoreScreen(s);
}

std::string dispatchKey(LoopState& s, const std::string& key) {
    Console& c = s.c;
    const bool linked = connected(s);
    if (key.size() != 2 || key[0] != '\0') return key;  // a plain key: the typed line
    const auto scan = static_cast<unsigned char>(key[1]);
    auto isAlt = [&](char letter) { return key == keys::alt(letter); };

    switch (scan) {
        case keys::kHome:
            activeTncKey(s);
            return c.twoTncs() ? std::string() : kEnter;  // one TNC: it answers the Enter with a prompt
        case keys::kPgDn: runEntry(s, s.entries.captureOrDownload); return {};
        case keys::kPgUp: runEntry(s, s.entries.upload); return {};
        case keys::kInsert:
            if (!linked) logoKey(s);
            return {};
        case keys::kDelete: return linked ? std::string() : kEnter;
        case keys::kEnd:
            if (linked) return {};
            screenBufferKey(s);
            return kEnter;
        default: break;
    }

    if (isAlt('B')) {
        if (c.mode == kTerminalMode) messageThiefKey(s);
        return {};
    }
    if (isAlt('C')) {
        clearBufferKey(s);
        return kEnter;
    }
    if (isAlt('X')) {
        statisticsKey(s);
        return kEnter;
    }
    if (isAlt('V')) {
        if (upperCase(c.block.ownCall) != "Q0RDO") return {};
        protectKey(s);
        return kEnter;
    }
    // The rest act only while no station is connected. An action that leaves Enter behind
    // has it go to the typed line, as the old key routines did.
    struct AltAction {
        char letter;
        void (*action)(LoopState&);
        bool leavesEnter;
    };
    static constexpr AltAction kUnlinkedAltKeys[] = {
        {'E', maintenanceKey, true},
        {'F', clearForwardingKey, false},
        {'H', helpKey, true},
        {'J', editRoutingKey, true},
        {'L', [](LoopState& state) { tncParmsKey(state.c); }, true},
        {'M', holdMailKey, false},
        {'N', reverseForwardKey, false},
        {'P', toggleSplitScreen, false},
        {'R', readMessagesKey, true},
        {'Z', copyMessageKey, true},
    };
    if (linked) return {};
    for (const AltAction& entry : kUnlinkedAltKeys) {
        if (!isAlt(entry.letter)) continue;
        entry.action(s);
        return entry.leavesEnter ? kEnter : std::string();
    }
    return {};  // other extended keys carry no text
}

}  // namespace meridian
