// The hand-over block as bytes: every text and number survives the round trip exactly, and
// anything that is not a whole block is refused without reading or allocating past its end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/handover.h"

namespace meridian {
namespace {

using namespace std::string_literals;

std::string allByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    return bytes;
}

HandoverBlock filledBlock() {
    HandoverBlock block;
    block.comDevice1 = "COM1:";
    block.comDevice2 = allByteValues();
    block.tncNumber1 = 1;
    block.tncNumber2 = 2;
    block.ownRoute = ".#NCA.CA.USA.NA";
    block.connectText = "*** CONNECTED to";
    block.disconnectText = "*** DISCONNECTED";
    block.commandLine = "SB ALL @ USA < N0CALL $123\r\n\0\x1A"s;
    block.requesterCall = std::string(70'000, '\xFF');
    block.abortFlag = -2501.5f;
    block.textColour = 11;
    block.warmStart = 1;
    block.cursorRow = 19;
    block.cursorCol = std::numeric_limits<float>::denorm_min();
    block.countValue = std::numeric_limits<float>::max();
    block.lineCounter = -0.0f;
    return block;
}

TEST(HandoverBlockBytes, RoundTripKeepsEveryByteAndNumber) {
    const HandoverBlock block = filledBlock();
    const std::string bytes = serializeHandoverBlock(block);
    const HandoverBlock back = deserializeHandoverBlock(bytes);
    EXPECT_EQ(back, block);
    EXPECT_EQ(back.comDevice2, allByteValues());
    EXPECT_TRUE(std::signbit(back.lineCounter));
    // The same block gives the same bytes again.
    EXPECT_EQ(serializeHandoverBlock(back), bytes);
}

TEST(HandoverBlockBytes, EveryTextFieldCarriesAllByteValues) {
    // Each text in turn holds the 256 values; a field written out of order would show here.
    HandoverBlock block;
    std::string* texts[] = {&block.comDevice1, &block.uploadPacing, &block.tncType,     &block.zipText,
                            &block.comParams,  &block.partnerCall,  &block.counterText, &block.requesterCall};
    for (std::string* text : texts) *text = allByteValues();
    block.comDevice1 += "1";
    block.requesterCall += "35";
    EXPECT_EQ(deserializeHandoverBlock(serializeHandoverBlock(block)), block);
}

TEST(HandoverBlockBytes, NotANumberKeepsItsBits) {
    HandoverBlock block;
    block.quietMode = std::bit_cast<float>(std::uint32_t{0x7FC01234});
    const HandoverBlock back = deserializeHandoverBlock(serializeHandoverBlock(block));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.quietMode), 0x7FC01234u);
}

TEST(HandoverBlockBytes, AnEmptyBlockRoundTrips) {
    EXPECT_EQ(deserializeHandoverBlock(serializeHandoverBlock(HandoverBlock{})), HandoverBlock{});
}

TEST(HandoverBlockBytes, EveryTruncationIsRefused) {
    const std::string bytes = serializeHandoverBlock(filledBlock());
    for (std::size_t length = 0; length < bytes.size(); length += (length < 2000 ? 1 : 997)) {
        SCOPED_TRACE(length);
        EXPECT_THROW(deserializeHandoverBlock(std::string_view(bytes).substr(0, length)), std::runtime_error);
    }
}

TEST(HandoverBlockBytes, GarbageIsRefused) {
    const std::string good = serializeHandoverBlock(HandoverBlock{});
    std::string wrongMagic = good;
    wrongMagic[0] ^= 0x20;
    std::string wrongCount = good;
    wrongCount[8] = 34;
    std::string hugeLength = good;
    // The first text claims 4 GiB: refused as truncated, without trying to allocate it.
    for (std::size_t i = 12; i < 16; ++i) hugeLength[i] = '\xFF';
    const std::string trailing = good + "x";
    const std::pair<const char*, std::string> cases[] = {
        {"wrong magic", wrongMagic}, {"wrong field count", wrongCount},         {"huge text length", hugeLength},
        {"trailing byte", trailing}, {"plain text", "COM1:\r\n9600,N,8,1\r\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(deserializeHandoverBlock(bytes), std::runtime_error);
    }
}

}  // namespace
}  // namespace meridian
