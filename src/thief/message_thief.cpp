// The Message Thief's loop over host-mode frames: start, watching, awaiting a subject,
// collecting text, and leaving.
#include "thief/message_thief.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/drain.h"
#include "common/screen_guard.h"
#include "common/sounds.h"
#include "common/text_rules.h"
#include "console/framed_window.h"
#include "platform/colours.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "thief/capture.h"
#include "thief/capture_store.h"
#include "thief/header_filter.h"
#include "thief/host_frames.h"
#include "thief/thief_config.h"

namespace meridian {

namespace {

using namespace colour;

constexpr std::size_t kReadChunkBytes = 4096;
const std::string kLeavingText = ": exiting *MESSAGE THIEF, PBBS now back on line.   ";

struct RestartThief {};
struct LeaveThief {};

class Thief {
public:
    explicit Thief(ThiefRun run)
        : run_(std::move(run)), c_(run_.console), m_(c_.machine), screen_(m_.screen()), files_(m_.drive()) {}

    void run() {
        use_ = c_.mode == kTerminalMode ? ThiefConfigUse::Operator : ThiefConfigUse::Unattended;
        bool entry = true;
        for (;;) {
            try {
                if (connectRequest_) throw LeaveThief{};
                if (!start(entry)) return;
                entry = false;
                frameLoop();
            } catch (const RestartThief&) {
                entry = false;
            } catch (const LeaveThief&) {
                leave();
                return;
            } catch (const StopRequest&) {
                // The station is stopping: the TNC must not stay in host mode.
                m_.debug("thief: stop requested, leaving host mode");
                if (config_) leave();
                throw;
            }
        }
    }

private:
    // --- small helpers -------------------------------------------------------------------------
    void sendLine(int channel, std::string_view text) {
        skipOnError([&] { m_.writeLine(channel, text); });
    }
    void sendRaw(std::string_view bytes) {
        skipOnError([&] { m_.write(1, bytes); });
    }
    void at(int row, int col, int colour, std::string_view text) {
        screen_.setColours(colour, 0);
        screen_.locate(row, col);
        screen_.print(text);
    }
    void screenGuard() {
        c_.block.abortFlag = 3;
        runScreenGuard(m_, c_.block);
        c_.block.abortFlag = 0;
    }
    void changeToHome() {
        skipOnError([&] { m_.drive().changeDirectory("\\MERIDIAN"); });
    }
    bool automatic() const { return c_.mtAuto == "ON"; }
    void resetFields() {
        follower_->reset();
        idleSeconds_ = 0;
        screen_.setColours(kLightCyan, 0);
    }
    void bottomRule() {
        at(25, 1, kBlue, std::string(80, '='));
        at(25, 3, kLightRed, " ALT-B to read messages ");
    }
    [[noreturn]] void restart() { throw RestartThief{}; }
    [[noreturn]] void leaveNow() { throw LeaveThief{}; }

    // --- start -----------------------------------------------------------------------------------
    bool start(bool entry) {
        while (!m_.inkey().empty()) {}
        c_.block.abortFlag = 0;
        if (follower_) resetFields();
        screen_.setScrollWindow(1, 24);
        changeToHome();
        if (entry) {
            config_ = readThiefConfig(c_, use_);
            if (!config_) {
                c_.block.abortFlag = 0;
                return false;
            }
            follower_ = std::make_unique<CaptureFollower>(config_->strict, config_->badFrameLimit);
            if (config_->pbbsCallRefused) {
                m_.debug("thief: MT.CNF line 4 is not a callsign; no forward list");
            }
        }
        screenGuard();
        at(1, 30, kLightRed, "MESSAGE THIEF (");
        screen_.setColours(kLightCyan, 0);
        screen_.print(c_.block.commandLine);
        screen_.setColours(kLightRed, 0);
        screen_.print(")                    Ver. 1.09");
        at(1, 1, kLightRed, " Esc to QUIT!");
        bottomRule();
        at(2, 1, kBlue, std::string(80, '='));
        screen_.setScrollWindow(3, 24);
        sendLine(1,
                 "\x03"
                 "CONOK OFF");
        m_.setAllHotKeys(HotKeyState::Off);
        enterHostMode();
        m_.debug("thief: watching in host mode");
        if (entry) {
            skipOnError([&] { m_.readAll(1); });
            reader_.clear();
        }
        screen_.locate(24, 1);
        screen_.setColours(kLightCyan, 0);
        attentionBeep(m_);
        screen_.setColours(kLightGreen, 0);
        screen_.print("Ready to rcv...");
        screen_.setColours(kLightCyan, 0);
        timeText_ = m_.timeText();
        return true;
    }

    void enterHostMode() {
        if (c_.block.tncType == "K") {
            sendLine(1, "INT HOST");
            sendLine(1, "RESET");
            m_.sleepSeconds(1);
        } else {
            sendLine(1, "HOST ON");
            m_.sleepSeconds(1);
            sendLine(1, "RESTART");
            m_.sleepSeconds(2);
        }
    }

    // --- the reception step --------------------------------------------------------------------
    // A byte from port 1, or none after a second's wait (a key ends it early).
    // The clock is read when bytes were just taken from the TNC and after the wait, never for
    // each byte of the Thief's own buffer: a clock read is a poll of the machine, and a poll
    // that follows another without news waits an idle step (10 ms a byte while watching).
    std::optional<char> receptionStep() {
        if (pendingAt_ >= pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
            int failed = skipOnError([&] {
                std::size_t waiting = m_.bytesWaiting(1);
                if (waiting > 0) pending_ = m_.readBytes(1, std::min(waiting, kReadChunkBytes));
            });
            if (failed != 0) ++errorCount_;
            if (!pending_.empty()) timeText_ = m_.timeText();
        }
        if (pendingAt_ < pending_.size()) return pending_[pendingAt_++];
        ++idleSeconds_;
        m_.sleepSeconds(1);
        timeText_ = m_.timeText();
        return std::nullopt;
    }

    void frameLoop() {
        // The frame that broke off the last message begins the next one: watched first.
        if (std::optional<std::string> frame = std::exchange(carriedFrame_, std::nullopt)) takeFrame(*frame);
        for (;;) {
            const std::optional<char> byte = receptionStep();
            const std::string key = byte ? m_.keyCheckNoWait() : m_.inkey();
            switch (follower_->phase()) {
                case CapturePhase::Watching: watchingKeys(key, !byte); break;
                case CapturePhase::AwaitingSubject:
                case CapturePhase::CollectingText: capturingKeys(key); break;
            }
            if (!byte) continue;
            if (std::optional<std::string> frame = reader_.take(*byte)) takeFrame(*frame);
        }
    }

    void takeFrame(const std::string& frame) {
        switch (follower_->phase()) {
            case CapturePhase::Watching: watchingFrame(frame); break;
            case CapturePhase::AwaitingSubject: subjectFrame(frame); break;
            case CapturePhase::CollectingText: textFrame(frame); break;
        }
    }

    // --- watching --------------------------------------------------------------------------------
    void watchingKeys(const std::string& key, bool nothingWaiting) {
        if (nothingWaiting) {
            at(25, 55, kLightRed, " " + m_.dateText() + " / " + timeText_);
            screen_.setColours(kBlue, 0);
            screen_.print(" ===");
            screen_.locate(24, 1);
            screen_.setColours(kLightCyan, 0);
            if (automatic() && idleSeconds_ > kThiefIdleLimitSeconds) leaveNow();
        }
        if (key == keys::alt('K')) {
            skipOnError([&] { files_.remove(storepath::kBidList); });
            screen_.setColours(kLightRed, 0);
            screen_.printLine("");
            screen_.printLine("Killed BID.NUM file!");
            attentionBeep(m_);
            return;
        }
        if (key == "C") {
            watchingFrame("MMM*** connect request");
            return;
        }
        if (key == "D") {
            watchingFrame("MMM*** Done");
            return;
        }
        if (nothingWaiting && maintenanceDue()) runMaintenance();
        if (key == keys::alt('B')) {
            m_.tone(200, 1);
            m_.sleepSeconds(1);
            screen_.setScrollWindow(1, 24);
            screenGuard();
            screen_.setColours(kLightCyan, 0);
            screen_.clearWindow();
            at(13, 30, kLightCyan, "Looking for DR.COM...");
            skipOnError([&] { m_.drive().changeDirectory("\\MSG"); });
            skipOnError([&] { m_.runCommand("DR"); });
            changeToHome();
            restart();
        }
        if (config_->leavesAt(timeText_)) {
            c_.mtAuto.clear();
            screen_.setColours(kLightRed, 0);
            screen_.printLine("");
            screen_.printLine("Leaving MESSAGE THIEF according to the last entry in the MT.CNF file!");
            m_.tone(500, 1);
            m_.sleepSeconds(2);
            leaveNow();
        }
        if (key.empty()) return;
        if (key == std::string(1, keys::kEscape)) {
            m_.tone(9000, 1);
            leaveNow();
        }
        screen_.setScrollWindow(1, 24);
        m_.tone(900, 1);
        screen_.clearWindow();
        restart();
    }

    // The daily maintenance time, once a day: each pass of that minute would run it again.
    bool maintenanceDue() {
        const LocalTime now = m_.now();
        if (now.hour != 7 || now.minute != 17) return false;
        const long day = now.year * 400L + now.month * 31L + now.day;
        if (run_.memory.maintenanceDay == day) return false;
        run_.memory.maintenanceDay = day;
        return true;
    }

    void runMaintenance() {
        screen_.setScrollWindow(1, 24);
        const std::string label = c_.block.commandLine;
        c_.block.commandLine = std::string(window::kMaintenance);
        drawWindow(c_, window::kMaintenance);
        at(10, 11, kWhite, "Accessing CHANGE.");
        int mode = 0;
        drainTncInput(m_, c_.block, mode);
        if (run_.dailyMaintenance) run_.dailyMaintenance(c_);
        c_.block.abortFlag = 0;
        changeToHome();
        resetFields();
        c_.block.commandLine = label;
        restart();
    }

    void showFrame(const std::string& frame) {
        int colour = kLightCyan;
        if (contains(frame, "*** c") || (!config_->ownCall.empty() && contains(frame, config_->ownCall))) {
            colour = kLightRed;
            m_.tone(500, 1);
        }
        if (frame.size() > 1 && frame[1] == '2') colour = kYellow;
        screen_.setColours(colour, 0);
        if (!frame.empty()) {
            screen_.printLine(withoutDelimiter(
                cutTo(frame.size() > 3 ? std::string_view(frame).substr(3) : "", kShownFrameMaxChars)));
        }
    }

    static std::string withoutDelimiter(std::string text) {
        if (!text.empty() && text.back() == kHostDelimiter) text.pop_back();
        return text;
    }

    void watchingFrame(const std::string& frame) {
        if (contains(frame, "<I")) idleSeconds_ = 0;
        showFrame(frame);
        if (automatic() && (contains(frame, "*** D") || c_.block.abortFlag == 1)) leaveNow();
        if (contains(frame, "*** connect request")) {
            connectRequest_ = true;
            leaveNow();
        }
        if (follower_->onFrame(frame) != CaptureStep::SCommand) return;
        const CapturedMessage& message = follower_->message();
        screen_.setColours(kBlue, 0);
        screen_.clearWindow();
        at(12, 1, kBlue, std::string(80, '='));
        screen_.setScrollWindow(13, 24);
        at(13, 1, kLightRed, "Message coming in from: ");
        screen_.setColours(kWhite, 0);
        screen_.printLine(withoutControlBytes(message.senderAddress));
        screen_.setColours(kLightGreen, 0);
        screen_.printLine(withoutControlBytes(message.commandLine));
        m_.tone(900, 1);
        idleSeconds_ = 0;
        if (precheckCapture(m_, *config_, files_, message.commandLine) != CaptureVerdict::Wanted) {
            resetFields();
            restart();
        }
        follower_->follow();
    }

    // --- awaiting the subject, collecting text -------------------------------------------------
    void capturingKeys(const std::string& key) {
        if (idleSeconds_ > kThiefIdleLimitSeconds) {
            resetFields();
            restart();
        }
        if (key.empty()) return;
        if (key == keys::alt('B')) {
            m_.tone(200, 1);
            m_.sleepSeconds(1);
            screen_.setScrollWindow(1, 1);
            screen_.setColours(kLightCyan, 0);
            screen_.clearWindow();
            skipOnError([&] { m_.runCommand("READ \\MSG"); });
            resetFields();
            restart();
        }
        if (key == std::string(1, keys::kEscape)) leaveNow();
        if (follower_->phase() == CapturePhase::CollectingText && (key == "R" || key == "r")) {
            follower_->clearBadFrames();
            m_.tone(500, 1);
            return;
        }
        screen_.setScrollWindow(1, 24);
        m_.tone(900, 1);
        screen_.clearWindow();
        resetFields();
        restart();
    }

    void noteConnectRequest(const std::string& frame) {
        // A caller while a message comes in: served as soon as this message is over.
        if (contains(frame, "*** connect request")) connectRequest_ = true;
    }

    void subjectFrame(const std::string& frame) {
        noteConnectRequest(frame);
        const CaptureStep step = follower_->onFrame(frame);
        if (step == CaptureStep::Restart) {
            m_.debug("thief: " + follower_->restartReason());
            restart();
        }
        if (step != CaptureStep::SubjectAccepted && step != CaptureStep::EndOfMessage) return;
        screen_.setScrollWindow(13, 24);
        at(15, 1, kLightMagenta, "Subj: " + withoutControlBytes(follower_->message().subject));
        screen_.printLine("");
        textRow_ = 17;
        textCol_ = 1;
        long last = 0;
        skipOnError([&] { last = lastMessageNumber(files_); });
        m_.debug("thief: subject taken, message " + std::to_string(last + 1) + " expected");
        idleSeconds_ = 0;
        at(25, 1, kBlue, std::string(80, '='));
        showText(follower_->appended());
        if (step == CaptureStep::EndOfMessage) endOfMessage();
    }

    void showText(const std::string& text) {
        if (text.empty()) return;
        screen_.setScrollWindow(13, 24);
        screen_.locate(textRow_, textCol_);
        screen_.setColours(kLightCyan, 0);
        for (char c : text) {
            if (c == kEndOfMessageMark) screen_.setColours(kYellow, 0);
            screen_.print(std::string(1, c == '\r' ? '\n' : c));
        }
        textRow_ = screen_.cursorRow();
        textCol_ = screen_.cursorCol();
    }

    void textFrame(const std::string& frame) {
        noteConnectRequest(frame);
        const std::string shown =
            withoutDelimiter(cutTo(frame.size() > 3 ? std::string_view(frame).substr(3) : "", kShownFrameMaxChars));
        screen_.setScrollWindow(3, 11);
        screen_.clearWindow();
        at(11, 1, kYellow, "");
        screen_.print(shown.substr(0, 80));
        screen_.setScrollWindow(13, 24);
        screen_.locate(textRow_, textCol_);
        screen_.setColours(kLightCyan, 0);
        const CaptureStep step = follower_->onFrame(frame);
        if (step == CaptureStep::Restart) {
            m_.debug("thief: " + follower_->restartReason());
            if (follower_->restartFrameBeginsMessage()) carriedFrame_ = frame;
            restart();
        }
        if (step == CaptureStep::Nothing) return;
        at(25, 1, kYellow, withoutControlBytes(follower_->message().senderAddress));
        screen_.setColours(kLightRed, 0);
        screen_.print(" rcvd frame =" + basicNumberText(follower_->receivedNumber()) +
                      " / next frame =" + basicNumberText(follower_->expectedNumber()) + ": ");
        if (config_->strict) at(25, 75, kLightRed, basicNumberText(follower_->badFrames()));
        showText(follower_->appended());
        idleSeconds_ = 0;
        if (step == CaptureStep::EndOfMessage) endOfMessage();
    }

    void endOfMessage() {
        m_.sleepSeconds(1);
        m_.tone(900, 1);
        long number = 0;
        CaptureVerdict verdict = CaptureVerdict::Rejected;
        {
            const Machine::StopHold hold(m_);
            verdict = checkAndStoreCapture(m_, *config_, files_, follower_->message(), number);
        }
        if (verdict == CaptureVerdict::Stored) {
            ++storedCount_;
            m_.debug("thief: stored message " + std::to_string(number));
        }
        resetFields();
        if (verdict == CaptureVerdict::Rejected) restart();
        screen_.clearWindow();
        screen_.setScrollWindow(3, 24);
        bottomRule();
        screen_.locate(24, 1);
        if (connectRequest_) leaveNow();
    }

    // --- leaving ---------------------------------------------------------------------------------
    void leave() {
        const Machine::StopHold hold(m_);
        trimThiefBidList(m_, files_);
        screen_.setScrollWindow(1, 24);
        at(12, 26, kWhite, "Leaving the MESSAGE THIEF...");
        const bool kantronics = c_.block.tncType == "K";
        leaveHostMode(c_, kantronics, config_->kantronicsExit, config_->otherExit);
        drainBoth();
        // A console talking to a TNC left in host mode hears nothing: make sure it answers.
        if (!tncAnswersCommandPrompt(c_)) {
            m_.debug("thief: no cmd: after leaving host mode; trying the other TNC type's sequence");
            leaveHostModeEitherWay(c_, kantronics, config_->kantronicsExit, config_->otherExit);
            drainBoth();
            if (!tncAnswersCommandPrompt(c_)) {
                screen_.setScrollWindow(1, 24);
                at(13, 1, kLightRed, "The TNC does not answer: it may still be in HOST mode! Reset the TNC.");
                m_.tone(500, 1);
                m_.sleepSeconds(3);
            }
        }
        m_.debug("thief: host mode left");
        screen_.setScrollWindow(1, 24);
        screen_.setColours(kLightCyan, 0);
        screen_.locate(24, 1);
        c_.block.abortFlag = 0;
        if (connectRequest_) {
            const std::string text = config_->ownCall + kLeavingText;
            sendLine(1, "CONVERS");
            m_.sleepSeconds(1);
            at(12, 1, kLightMagenta, text);
            sendLine(1, text);
            sendLine(1, "\x03");
            m_.sleepSeconds(1);
            if (c_.twoTncs()) {
                sendLine(2, "CONVERS");
                m_.sleepSeconds(1);
                sendLine(2, text);
                m_.tone(500, 1);
                sendLine(2, "\x03");
            }
        }
        screenGuard();
        c_.block.abortFlag = 0;
    }

    void drainBoth() {
        int mode = 0;
        drainTncInput(m_, c_.block, mode);
        screen_.setScrollWindow(1, 24);
        screen_.setColours(kLightCyan, 0);
        screen_.locate(24, 1);
        c_.block.abortFlag = 0;
        if (bytesWaitingOrNone(m_, 1) > 0) drainTncInput(m_, c_.block, mode);
    }

    ThiefRun run_;
    Console& c_;
    Machine& m_;
    TextScreen& screen_;
    DriveStoreFiles files_;
    ThiefConfigUse use_ = ThiefConfigUse::Operator;
    std::optional<ThiefConfig> config_;
    std::unique_ptr<CaptureFollower> follower_;
    HostFrameReader reader_;
    std::string pending_;
    std::size_t pendingAt_ = 0;
    std::optional<std::string> carriedFrame_;
    long idleSeconds_ = 0;
    std::string timeText_;  // HH:MM:SS as the clock was last read
    bool connectRequest_ = false;
    int textRow_ = 24;
    int textCol_ = 1;
    long errorCount_ = 0;
    long storedCount_ = 0;
};

}  // namespace

void leaveHostMode(Console& c, bool kantronics, const std::string& kantronicsExit, const std::string& otherExit) {
    Machine& m = c.machine;
    auto line = [&](std::string_view text) { skipOnError([&] { m.writeLine(1, text); }); };
    if (kantronics) {
        skipOnError([&] { m.write(1, kantronicsExit); });
        m.sleepSeconds(1);
        line("INT BBS");
        m.sleepSeconds(1);
        line("RESET");
        m.sleepSeconds(1);
    } else {
        skipOnError([&] { m.write(1, otherExit); });
        m.sleepSeconds(4);
        line("HOST OFF");
        m.sleepSeconds(1);
        line("HOOFF");
        m.sleepSeconds(1);
        line("RESTART");
        m.sleepSeconds(1);
    }
}

void leaveHostModeEitherWay(Console& c, bool kantronics, const std::string& kantronicsExit,
                            const std::string& otherExit) {
    Machine& m = c.machine;
    auto line = [&](std::string_view text) { skipOnError([&] { m.writeLine(1, text); }); };
    skipOnError([&] { m.write(1, kantronics ? otherExit : kantronicsExit); });
    m.sleepSeconds(4);
    // Both makes' host settings undone, so the restart does not bring host mode back.
    line("INT BBS");
    line("HOST OFF");
    m.sleepSeconds(1);
    line("RESTART");
    m.sleepSeconds(1);
}

bool tncAnswersCommandPrompt(Console& c) {
    Machine& m = c.machine;
    std::string heard;
    if (skipOnError([&] { m.write(1, "\r"); }) != 0) return false;
    const Micros until = m.clockMicros() + static_cast<Micros>(kCommandPromptWaitSeconds * 1'000'000);
    while (m.clockMicros() < until) {
        bool failed = skipOnError([&] {
                          std::size_t waiting = m.bytesWaiting(1);
                          if (waiting > 0) heard += m.readBytes(1, std::min<std::size_t>(waiting, 1024));
                      }) != 0;
        if (failed) return false;
        if (contains(heard, "cmd:")) return true;
        if (heard.size() > 4096) heard.erase(0, heard.size() - 16);
        m.pause(50'000);
    }
    return false;
}

void runMessageThief(ThiefRun run) {
    Thief(std::move(run)).run();
}

void installThiefEntries(LoopState& s) {
    auto memory = std::make_shared<ThiefMemory>();
    LoopState* state = &s;
    s.entries.messageThief = [memory, state](Console& c) {
        runMessageThief(ThiefRun{c, *memory, state->entries.dailyMaintenance});
    };
    s.entries.headerFilter = [state](Console&) { toggleHeaderFilter(*state); };
}

}  // namespace meridian
