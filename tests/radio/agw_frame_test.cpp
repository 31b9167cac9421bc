// The AGW frame codec of the test caller: a frame survives encoding and decoding whatever the
// pieces the bytes arrive in, and a header announcing an impossible length stops the decoder.
#include <gtest/gtest.h>

#include "agwcall/agw_frame.h"

namespace meridian::agw {
namespace {

TEST(AgwFrame, DecodesFramesWhateverPiecesTheyArriveIn) {
    const std::vector<Frame> sent = {{0, 'X', 0, "N0CAL", "", ""},
                                     {1, 'D', 0xF0, "N0CAL-15", "N0BBS", std::string("SB ALL @ WW\r\0\xff", 14)},
                                     {0, 'd', 0, "N0CAL", "N0BBS", ""}};
    std::string bytes;
    for (const Frame& frame : sent) bytes += encode(frame);
    ASSERT_EQ(bytes.size(), 3 * kHeaderBytes + 14);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{36}, bytes.size()}) {
        Decoder decoder;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            decoder.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
            while (auto frame = decoder.next()) got.push_back(*frame);
        }
        ASSERT_EQ(got.size(), sent.size()) << "pieces of " << piece;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].port, sent[i].port);
            EXPECT_EQ(got[i].kind, sent[i].kind);
            EXPECT_EQ(got[i].pid, sent[i].pid);
            EXPECT_EQ(got[i].from, sent[i].from);
            EXPECT_EQ(got[i].to, sent[i].to);
            EXPECT_EQ(got[i].data, sent[i].data);
        }
    }
}

TEST(AgwFrame, ImpossibleLengthStopsTheDecoder) {
    std::string bytes = encode({0, 'D', 0xF0, "N0CAL", "N0BBS", "x"});
    bytes[31] = 0x7f;  // the top byte of the length: far beyond any frame
    Decoder decoder;
    decoder.feed(bytes.data(), bytes.size());
    EXPECT_TRUE(decoder.broken());
    EXPECT_FALSE(decoder.next());
    const std::string good = encode({0, 'X', 0, "N0CAL", "", ""});
    decoder.feed(good.data(), good.size());
    EXPECT_FALSE(decoder.next());
}

}  // namespace
}  // namespace meridian::agw
