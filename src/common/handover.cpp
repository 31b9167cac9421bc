// The hand-over block as bytes: a fixed header, then the 35 fields in declaration order, texts
// as a 32-bit little-endian length and their bytes, numbers as the 4 bytes of their IEEE value.
// Reading checks every length against what is left, so bad input never allocates much.
#include "common/handover.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace meridian {

namespace {

constexpr std::string_view kBlockMagic = "MRDNBLK1";
constexpr std::uint32_t kFieldCount = 35;

// Calls `visit` on every field of the block, in the order the programs declare them.
template <typename Block, typename Visit>
void visitFields(Block& block, Visit&& visit) {
    visit(block.comDevice1);
    visit(block.comDevice2);
    visit(block.tncNumber1);
    visit(block.tncNumber2);
    visit(block.uploadPacing);
    visit(block.ownRoute);
    visit(block.tncType);
    visit(block.dupBidAnswer);
    visit(block.rejectAnswer);
    visit(block.qthText);
    visit(block.zipText);
    visit(block.scratchText);
    visit(block.sysopMail);
    visit(block.atBbs);
    visit(block.forwardMode);
    visit(block.comParams);
    visit(block.twoTnc);
    visit(block.privilegedCalls);
    visit(block.ownCall);
    visit(block.connectText);
    visit(block.disconnectText);
    visit(block.linkUp);
    visit(block.quietMode);
    visit(block.partnerCall);
    visit(block.addressedTnc);
    visit(block.abortFlag);
    visit(block.lineCounter);
    visit(block.countValue);
    visit(block.counterText);
    visit(block.textColour);
    visit(block.warmStart);
    visit(block.commandLine);
    visit(block.cursorRow);
    visit(block.cursorCol);
    visit(block.requesterCall);
}

void putUint32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

class BlockReader {
public:
    explicit BlockReader(std::string_view bytes) : bytes_(bytes) {}

    std::string_view take(std::size_t count) {
        if (count > bytes_.size() - position_) throw std::runtime_error("hand-over block is truncated");
        const std::string_view part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }

    std::uint32_t takeUint32() {
        const std::string_view raw = take(4);
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
        return value;
    }

    bool atEnd() const { return position_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::string serializeHandoverBlock(const HandoverBlock& block) {
    std::string out(kBlockMagic);
    putUint32(out, kFieldCount);
    visitFields(block, [&out](const auto& field) {
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            if (field.size() > UINT32_MAX) throw std::runtime_error("hand-over text too long");
            putUint32(out, static_cast<std::uint32_t>(field.size()));
            out += field;
        } else {
            putUint32(out, std::bit_cast<std::uint32_t>(field));
        }
    });
    return out;
}

HandoverBlock deserializeHandoverBlock(std::string_view bytes) {
    BlockReader reader(bytes);
    if (reader.take(kBlockMagic.size()) != kBlockMagic) throw std::runtime_error("not a hand-over block");
    if (reader.takeUint32() != kFieldCount) throw std::runtime_error("hand-over block of another layout");
    HandoverBlock block;
    visitFields(block, [&reader](auto& field) {
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            const std::uint32_t length = reader.takeUint32();
            field = std::string(reader.take(length));
        } else {
            field = std::bit_cast<float>(reader.takeUint32());
        }
    });
    if (!reader.atEnd()) throw std::runtime_error("hand-over block has trailing bytes");
    return block;
}

}  // namespace meridian
