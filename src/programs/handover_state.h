// What one program hands to the next when it execs it: the hand-over block, the open serial
// channels (descriptor, kind, open text, bytes received but not yet read) and the screen, as
// the bytes docs/handover.md describes. Pure encoding; the exec itself is in linux_program.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handover.h"
#include "platform/screen.h"

namespace meridian {

// The environment variable that names the descriptor holding the state.
constexpr const char* kHandoverFdVariable = "MERIDIAN_HANDOVER_FD";
// A state is never larger than this; a bigger one is refused.
constexpr std::size_t kMaxHandoverStateBytes = 1024 * 1024;

enum class ChannelKind : std::uint32_t { Tty = 1, Tcp = 2 };

struct HandedChannel {
    int channel = 0;  // 1 or 2
    ChannelKind kind = ChannelKind::Tty;
    int descriptor = -1;
    std::string openText;  // as the program opened it, "COM1:9600,N,8,1,CS0,DS0,CD0"
    std::string pending;   // received from the line but not read by the program yet
};

struct HandedScreen {
    CellGrid cells{};
    int cursorRow = 1, cursorCol = 1;
    int windowTop = 1, windowBottom = kScreenRows;
    int foreground = 7, background = 0;
    bool cursorVisible = true;
    int cursorStartLine = 6, cursorEndLine = 7;
};

struct HandoverState {
    HandoverBlock block;
    std::vector<HandedChannel> channels;
    std::optional<HandedScreen> screen;
};

std::string encodeHandoverState(const HandoverState& state);
// Throws std::runtime_error for bytes that are not a whole, sound state.
HandoverState decodeHandoverState(std::string_view bytes);

HandedScreen captureScreen(const TextScreen& screen);
void restoreScreen(TextScreen& screen, const HandedScreen& handed);

}  // namespace meridian
