// The caller's lines from the link or the keyboard, bounded and cleaned, each wait with an end.
#include "pbbs/caller_input.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/text_rules.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "store/store.h"

namespace meridian {

namespace {

// Room for the TNC's prompts in front of a line before the bound is applied to what is waiting.
constexpr std::size_t kPromptRoomBytes = 16;
// The machine hands over a line as long as its whole channel buffer in pieces: a piece this
// long is not the end of the line.
constexpr std::size_t kMachineLinePieceBytes = 64 * 1024;
// The longest one wait for a line lasts before the deadlines are looked at again.
constexpr Micros kLineWaitSliceMicros = 5'000'000;

bool linkGone(int error) {
    return error == kDeviceIoError || error == kBadFileNameOrNumber;
}

CallerInput event(InputEvent kind, std::string text = {}) {
    return CallerInput{kind, std::move(text)};
}

// The raw line without its line feeds and the TNC's prompts: what the bound is measured on.
std::string rawCallerLine(std::string_view raw) {
    std::string line;
    for (const char c : raw) {
        if (c != '\n') line += c;
    }
    return withoutTncPrompts(line);
}

}  // namespace

std::string withoutTncPrompts(std::string_view line) {
    std::string rest(line);
    while (startsWith(upperCase(rest), kTncPrompt)) rest.erase(0, kTncPrompt.size());
    return rest;
}

std::string cleanCallerLine(std::string_view raw) {
    std::string line = withoutControlBytes(rawCallerLine(raw));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

namespace {

CallerInput readLinkLine(Pbbs& pbbs) {
    Machine& m = pbbs.machine;
    HandoverBlock& b = pbbs.block;
    const std::string notice = upperCase(b.disconnectText);
    for (;;) {
        const Micros now = m.clockMicros();
        const Micros deadline = callerDeadline(pbbs);
        if (now >= deadline) return event(InputEvent::Deadline);
        std::optional<std::string> line;
        try {
            // What is waiting of a line that cannot end within the bound is dropped now.
            const std::string waiting = m.peekBytes(1, kCallerLineMaxBytes + kPromptRoomBytes + 1);
            if (waiting.find('\r') == std::string::npos &&
                (pbbs.discarding || waiting.size() > kCallerLineMaxBytes + kPromptRoomBytes)) {
                if (!waiting.empty()) {
                    pbbs.discarding = true;
                    const std::string all = m.peekBytes(1, SIZE_MAX);
                    m.readBytes(1, std::min(all.find('\r'), all.size()));
                    pbbs.lastHeard = m.clockMicros();  // a caller who sends is not silent
                    continue;
                }
            }
            line = m.readLineWithin(1, std::min(deadline - now, kLineWaitSliceMicros));
        } catch (const DosError& error) {
            if (linkGone(error.number())) return event(InputEvent::LinkDown);
            pbbs.machine.debug("PBBS: link read failed, ERROR #" + std::to_string(error.number()));
            return event(InputEvent::LinkDown);
        }
        if (!line) {
            // A key at the console ends the wait; the caller's session does not take keys.
            while (!m.keyCheckNoWait().empty()) {}
            continue;
        }
        if (line->size() >= kMachineLinePieceBytes) {
            pbbs.discarding = true;
            continue;
        }
        const std::string raw = rawCallerLine(*line);
        if (!notice.empty() && contains(upperCase(raw), notice)) return event(InputEvent::LinkDown);
        if (pbbs.discarding || raw.size() > kCallerLineMaxBytes) {
            pbbs.discarding = false;
            pbbs.lastHeard = m.clockMicros();
            return event(InputEvent::TooLong);
        }
        const std::string clean = cleanCallerLine(raw);
        if (clean.empty()) continue;  // the TNC's prompts, or an empty line: nothing to answer
        pbbs.lastHeard = m.clockMicros();
        return event(InputEvent::Line, clean);
    }
}

CallerInput readTypedLine(Pbbs& pbbs) {
    Machine& m = pbbs.machine;
    TextScreen& screen = m.screen();
    std::string typed;
    for (;;) {
        const std::string key = m.inkey();
        const Micros now = m.clockMicros();
        const Micros deadline = callerDeadline(pbbs);
        if (key.empty()) {
            if (now >= deadline) {
                screen.print("\r");
                return event(InputEvent::Deadline);
            }
            m.sleepSeconds(static_cast<double>(deadline - now) / 1e6);  // a key ends it early
            continue;
        }
        pbbs.lastHeard = now;
        if (key.size() != 1) continue;  // extended keys do not edit the line
        const char c = key[0];
        if (c == keys::kEnter) break;
        if (c == keys::kBackspace) {
            if (!typed.empty()) {
                typed.pop_back();
                screen.print("\b \b");
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 32 || c == 127 || typed.size() >= kCallerLineMaxBytes) continue;
        typed += c;
        screen.print(key);
    }
    screen.print("\r");
    return event(InputEvent::Line, cleanCallerLine(typed));
}

}  // namespace

Micros callerDeadline(const Pbbs& pbbs) {
    return std::min(pbbs.lastHeard + kCallerSilenceMicros, pbbs.callStart + pbbs.callMicros);
}

CallerInput readCallerLine(Pbbs& pbbs) {
    return pbbs.atKeyboard ? readTypedLine(pbbs) : readLinkLine(pbbs);
}

}  // namespace meridian
