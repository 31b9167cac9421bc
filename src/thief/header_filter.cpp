// The header filter: the line rules, the line reader and the F6 routine.
#include "thief/header_filter.h"

#include "common/sounds.h"
#include "common/text_rules.h"
#include "platform/colours.h"
#include "platform/errors.h"

namespace meridian {

namespace {

using namespace colour;

}  // namespace

std::string linkPairOf(std::string_view line) {
    return std::string(line.substr(0, line.find_first_of("/*,:")));
}

void HeaderFilter::enter(HeaderFilterState state) {
    state_ = state;
}

void HeaderFilter::restart() {
    pair_.clear();
    recent_.clear();
    showing_ = false;
    restart_ = false;
    enter(HeaderFilterState::Selecting);
}

HeaderFilter::Selection HeaderFilter::select(std::string_view line) {
    Selection selection;
    if (line.empty()) return selection;
    selection.ownConnect = !ownCall_.empty() && contains(line, ownCall_) && contains(line, "<C>");
    if (contains(line, ": <I") || contains(line, ": <<I")) {
        pair_ = linkPairOf(line);
        recent_.clear();
        // The locking line holds the pair: the text of its frame is shown too.
        showing_ = true;
        selection.locked = true;
        enter(HeaderFilterState::Monitoring);
    }
    return selection;
}

std::optional<std::string> HeaderFilter::monitor(std::optional<std::string_view> received) {
    restart_ = false;
    if (!received) {
        showing_ = false;
        return std::nullopt;
    }
    std::string line(*received);
    if (!pair_.empty() && contains(line, pair_)) showing_ = true;
    if (showing_ && (contains(line, "<D>") || contains(line, "<UA"))) {
        restart_ = true;
        return std::nullopt;
    }
    if (contains(line, ": <")) line.clear();
    if (recent_.size() > kRecentTextLimit) recent_ = recent_.substr(recent_.size() - kRecentTextKeep);
    if (line.empty() || (!recent_.empty() && contains(recent_, line))) return std::nullopt;
    recent_ += line;
    if (!showing_) return std::nullopt;
    return line;
}

void MonitorLineReader::take(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') continue;
        if (c == '\r' || partial_.size() >= kMonitorLineMaxBytes) {
            lines_ += partial_;
            lines_ += '\r';
            partial_.clear();
            if (c == '\r') continue;
        }
        partial_ += c;
    }
    // The complete lines are bounded too: a flood is cut to its most recent lines.
    if (lines_.size() > 64 * kMonitorLineMaxBytes) {
        std::size_t cut = lines_.find('\r', lines_.size() - 32 * kMonitorLineMaxBytes);
        lines_.erase(0, cut == std::string::npos ? lines_.size() : cut + 1);
    }
}

std::optional<std::string> MonitorLineReader::next() {
    std::size_t end = lines_.find('\r');
    if (end == std::string::npos) return std::nullopt;
    std::string line = lines_.substr(0, end);
    lines_.erase(0, end + 1);
    return line;
}

void MonitorLineReader::clear() {
    partial_.clear();
    lines_.clear();
}

namespace {

struct RestartFilter {};

class MonitorRoutine {
public:
    explicit MonitorRoutine(Console& c)
        : c_(c), m_(c.machine), screen_(m_.screen()), filter_(withoutControlBytes(c.block.ownCall)) {}

    void run() {
        for (;;) {
            try {
                start();
                if (select()) return;
                monitorLink();
            } catch (const RestartFilter&) {}
        }
    }

private:
    void start() {
        c_.block.lineCounter = 0;
        screen_.setScrollWindow(2, 24);
        screen_.clearWindow();
        filter_.restart();
        reader_.clear();
        m_.setAllHotKeys(HotKeyState::Off);
        skipOnError([&] { m_.writeLine(1, "MONI ON"); });
        m_.sleepSeconds(1);
        skipOnError([&] { m_.readAll(1); });
        screen_.setColours(kLightCyan, 0);
    }

    // What is waiting on port 1, into the line reader; false when nothing was.
    bool fill() {
        std::string bytes;
        skipOnError([&] {
            std::size_t waiting = m_.bytesWaiting(1);
            if (waiting > 0) bytes = m_.readBytes(1, std::min<std::size_t>(waiting, 4096));
        });
        reader_.take(bytes);
        return !bytes.empty();
    }

    // Selecting; true when a key ends the routine.
    bool select() {
        for (;;) {
            fill();
            std::string line = reader_.next().value_or("");
            int colour = kLightCyan;
            if (contains(line, "/H:")) colour = kYellow;
            if (contains(line, "/V:")) colour = kLightGreen;
            screen_.setColours(colour, 0);
            if (!m_.inkey().empty()) return true;
            if (line.empty()) continue;
            const std::string shown = withoutControlBytes(line);
            screen_.printLine(shown);
            const HeaderFilter::Selection selection = filter_.select(line);
            if (selection.ownConnect) {
                screen_.setColours(kLightRed, 0);
                screen_.printLine("");
                screen_.printLine(shown);
                m_.tone(900, 1);
            }
            if (selection.locked) {
                screen_.clearWindow();
                attentionBeep(m_);
                screen_.setColours(kLightCyan, 0);
                screen_.locate(24, 1);
                screen_.print("You are now monitoring <I> packets from " + withoutControlBytes(filter_.pair()) +
                              " only...");
                screen_.setScrollWindow(2, 23);
                screen_.locate(22, 1);
                screen_.setColours(kLightCyan, 0);
                return false;
            }
        }
    }

    void monitorLink() {
        for (;;) {
            fill();
            std::optional<std::string> line = reader_.next();
            if (!line) {
                if (++c_.block.lineCounter > kHeaderFilterIdlePasses) throw RestartFilter{};
            }
            // A line whose first bytes are in and whose end is not: the pass waits for the rest
            // of it, as a read of a whole line would, and the showing flag stays as it is (a
            // header and its text reach the line a few bytes at a time).
            std::optional<std::string> shown;
            if (line || !reader_.hasPartial()) {
                shown = filter_.monitor(line ? std::optional<std::string_view>(*line) : std::nullopt);
                if (filter_.restartNeeded()) throw RestartFilter{};
            }
            if (!m_.inkey().empty()) throw RestartFilter{};
            if (!shown) continue;
            screen_.setColours(kLightCyan, 0);
            screen_.print(withoutControlBytes(*shown));
            if (reader_.hasLine() || fill()) screen_.printLine("");
            c_.block.lineCounter = 0;
        }
    }

    Console& c_;
    Machine& m_;
    TextScreen& screen_;
    HeaderFilter filter_;
    MonitorLineReader reader_;
};

}  // namespace

void toggleHeaderFilter(LoopState& s) {
    Console& c = s.c;
    TextScreen& screen = c.machine.screen();
    if (c.downloadActive || c.captureFile.isOpen()) return;
    if (c.soundOn()) attentionBeep(c.machine);
    screen.setScrollWindow(21, 24);
    if (c.dualScreen == "Y") toggleSplitScreen(s);
    s.partialLine.clear();
    // On: the routine runs until a key while it selects; then the filter goes off again.
    screen.setColours(kWhite, kRed);
    screen.locate(25, 1);
    screen.print("Header filter now ON, F6 to toggle OFF. ");
    screen.setColours(static_cast<int>(c.block.textColour), 0);
    screen.clearWindow();
    MonitorRoutine(c).run();
    // Off.
    if (c.soundOn()) attentionBeep(c.machine);
    screen.setScrollWindow(2, 24);
    screen.clearWindow();
    screen.setColours(kWhite, kBlue);
    drawTerminalKeyLine(s);
    screen.setScrollWindow(2, 19);
    screen.locate(19, 1);
    screen.clearWindow();
}

}  // namespace meridian
