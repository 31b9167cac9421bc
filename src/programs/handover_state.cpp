// The hand-over state as bytes: "MRDNHST1", then tagged sections (4-byte tag, 32-bit
// little-endian length, payload): BLCK the block, CHAN one per open channel, SCRN the screen.
// Readers skip sections they do not know; every length is checked against what is left.
#include "programs/handover_state.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace meridian {

namespace {

constexpr std::string_view kStateMagic = "MRDNHST1";
constexpr std::string_view kBlockTag = "BLCK";
constexpr std::string_view kChannelTag = "CHAN";
constexpr std::string_view kScreenTag = "SCRN";
constexpr std::size_t kMaxOpenTextBytes = 255;

void putUint32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putText(std::string& out, std::string_view text) {
    putUint32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

void putSection(std::string& out, std::string_view tag, std::string_view payload) {
    out += tag;
    putText(out, payload);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::string_view take(std::size_t count) {
        if (count > bytes_.size() - position_) throw std::runtime_error("hand-over state is truncated");
        std::string_view part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }
    std::uint32_t uint32() {
        std::string_view raw = take(4);
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
        return value;
    }
    std::string_view text() { return take(uint32()); }
    bool atEnd() const { return position_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

int smallNumber(Reader& reader, int lowest, int highest, const char* what) {
    std::uint32_t value = reader.uint32();
    if (value < static_cast<std::uint32_t>(lowest) || value > static_cast<std::uint32_t>(highest))
        throw std::runtime_error(std::string("hand-over state has a bad ") + what);
    return static_cast<int>(value);
}

HandedChannel decodeChannel(std::string_view payload) {
    Reader reader(payload);
    HandedChannel channel;
    channel.channel = smallNumber(reader, 1, 2, "channel number");
    channel.kind = static_cast<ChannelKind>(smallNumber(reader, 1, 2, "channel kind"));
    channel.descriptor = smallNumber(reader, 0, 1 << 20, "descriptor");
    channel.openText = std::string(reader.text());
    if (channel.openText.size() > kMaxOpenTextBytes) throw std::runtime_error("hand-over open text too long");
    channel.pending = std::string(reader.text());
    if (!reader.atEnd()) throw std::runtime_error("hand-over channel record has trailing bytes");
    return channel;
}

HandedScreen decodeScreen(std::string_view payload) {
    Reader reader(payload);
    if (reader.uint32() != kScreenRows || reader.uint32() != kScreenCols)
        throw std::runtime_error("hand-over screen of another size");
    HandedScreen screen;
    for (auto& row : screen.cells) {
        for (Cell& cell : row) {
            std::string_view raw = reader.take(3);
            cell.ch = static_cast<unsigned char>(raw[0]);
            cell.foreground = static_cast<std::uint8_t>(static_cast<unsigned char>(raw[1]) % 32);
            cell.background = static_cast<std::uint8_t>(static_cast<unsigned char>(raw[2]) % 8);
        }
    }
    screen.cursorRow = smallNumber(reader, 1, kScreenRows, "cursor row");
    screen.cursorCol = smallNumber(reader, 1, kScreenCols, "cursor column");
    screen.windowTop = smallNumber(reader, 1, kScreenRows, "window top");
    screen.windowBottom = smallNumber(reader, 1, kScreenRows, "window bottom");
    screen.foreground = smallNumber(reader, 0, 31, "foreground");
    screen.background = smallNumber(reader, 0, 7, "background");
    screen.cursorVisible = smallNumber(reader, 0, 1, "cursor flag") == 1;
    screen.cursorStartLine = smallNumber(reader, 0, 31, "cursor shape");
    screen.cursorEndLine = smallNumber(reader, 0, 31, "cursor shape");
    if (!reader.atEnd()) throw std::runtime_error("hand-over screen has trailing bytes");
    return screen;
}

}  // namespace

std::string encodeHandoverState(const HandoverState& state) {
    std::string out(kStateMagic);
    putSection(out, kBlockTag, serializeHandoverBlock(state.block));
    for (const HandedChannel& channel : state.channels) {
        std::string payload;
        putUint32(payload, static_cast<std::uint32_t>(channel.channel));
        putUint32(payload, static_cast<std::uint32_t>(channel.kind));
        putUint32(payload, static_cast<std::uint32_t>(channel.descriptor));
        putText(payload, channel.openText);
        putText(payload, channel.pending);
        putSection(out, kChannelTag, payload);
    }
    if (state.screen) {
        const HandedScreen& screen = *state.screen;
        std::string payload;
        putUint32(payload, kScreenRows);
        putUint32(payload, kScreenCols);
        for (const auto& row : screen.cells) {
            for (const Cell& cell : row) {
                payload += static_cast<char>(cell.ch);
                payload += static_cast<char>(cell.foreground);
                payload += static_cast<char>(cell.background);
            }
        }
        for (int value :
             {screen.cursorRow, screen.cursorCol, screen.windowTop, screen.windowBottom, screen.foreground,
              screen.background, screen.cursorVisible ? 1 : 0, screen.cursorStartLine, screen.cursorEndLine})
            putUint32(payload, static_cast<std::uint32_t>(value));
        putSection(out, kScreenTag, payload);
    }
    if (out.size() > kMaxHandoverStateBytes) throw std::runtime_error("hand-over state too large");
    return out;
}

HandoverState decodeHandoverState(std::string_view bytes) {
    if (bytes.size() > kMaxHandoverStateBytes) throw std::runtime_error("hand-over state too large");
    Reader reader(bytes);
    if (reader.take(kStateMagic.size()) != kStateMagic) throw std::runtime_error("not a hand-over state");
    HandoverState state;
    bool haveBlock = false;
    while (!reader.atEnd()) {
        std::string_view tag = reader.take(4);
        std::string_view payload = reader.text();
        if (tag == kBlockTag) {
            if (haveBlock) throw std::runtime_error("hand-over state holds two blocks");
            state.block = deserializeHandoverBlock(payload);
            haveBlock = true;
        } else if (tag == kChannelTag) {
            HandedChannel channel = decodeChannel(payload);
            const bool twice = std::any_of(state.channels.begin(), state.channels.end(),
                                           [&](const HandedChannel& seen) { return seen.channel == channel.channel; });
            if (twice) throw std::runtime_error("hand-over state names a channel twice");
            state.channels.push_back(std::move(channel));
        } else if (tag == kScreenTag) {
            state.screen = decodeScreen(payload);
        }
        // Any other section belongs to a newer program: skipped.
    }
    if (!haveBlock) throw std::runtime_error("hand-over state without a block");
    return state;
}

HandedScreen captureScreen(const TextScreen& screen) {
    HandedScreen handed;
    handed.cells = screen.cells();
    handed.cursorRow = screen.cursorRow();
    handed.cursorCol = screen.cursorCol();
    handed.windowTop = screen.windowTop();
    handed.windowBottom = screen.windowBottom();
    handed.foreground = screen.foreground();
    handed.background = screen.background();
    handed.cursorVisible = screen.cursorVisible();
    handed.cursorStartLine = screen.cursorStartLine();
    handed.cursorEndLine = screen.cursorEndLine();
    return handed;
}

void restoreScreen(TextScreen& screen, const HandedScreen& handed) {
    screen.setCells(handed.cells);
    screen.setColours(handed.foreground, handed.background);
    screen.setScrollWindow(handed.windowTop, handed.windowBottom);
    screen.showCursor(handed.cursorVisible);
    screen.setCursorShape(handed.cursorStartLine, handed.cursorEndLine);
    screen.locate(handed.cursorRow, handed.cursorCol);
}

}  // namespace meridian
