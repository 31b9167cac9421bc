// AGW frames and raw AX.25 frames, byte by byte, with no socket.
#include <gtest/gtest.h>

#include "meridian-tnc/agw_frame.h"

namespace meridiantnc {
namespace {

std::vector<AgwParser::Result> feed(AgwParser& parser, std::string_view bytes) {
    std::vector<AgwParser::Result> results;
    for (char byte : bytes) {
        AgwParser::Result result = parser.take(byte);
        if (result.frame || !result.dropped.empty()) results.push_back(std::move(result));
    }
    return results;
}

// An address of an AX.25 frame: the call shifted left, then its SSID byte.
std::string address(std::string call, int ssid, bool last, bool flag = false) {
    call.resize(6, ' ');
    std::string out;
    for (char c : call) out += static_cast<char>(c << 1);
    out += static_cast<char>(0x60 | (ssid << 1) | (last ? 1 : 0) | (flag ? 0x80 : 0));
    return out;
}

TEST(AgwFrame, FramesComeBackWholeWhateverTheirKindAndLength) {
    const AgwFrame frames[] = {
        {0, 'X', 0, "N0ABC", "", std::string(1, '\1')},
        {1, 'D', 0xF0, "N0BBS-3", "N0ABC", "hello\r"},
        {0, 'G', 0, "", "", "1;Port1 soundcard;"},
        {0, 'Y', 0, "N0ABC", "N0BBS", std::string("\x04\0\0\0", 4)},
        {0, 'K', 0, "N0AAA", "N0BBB", std::string(300, '\xC0')},
        {0, 'd', 0, "N0BBS", "N0ABC", ""},
    };
    AgwParser parser;
    std::string stream;
    for (const AgwFrame& frame : frames) stream += encodeAgw(frame);
    const auto results = feed(parser, stream);
    ASSERT_EQ(results.size(), std::size(frames));
    for (std::size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].frame) << i;
        EXPECT_EQ(results[i].frame->port, frames[i].port);
        EXPECT_EQ(results[i].frame->kind, frames[i].kind);
        EXPECT_EQ(results[i].frame->pid, frames[i].pid);
        EXPECT_EQ(results[i].frame->callFrom, frames[i].callFrom);
        EXPECT_EQ(results[i].frame->callTo, frames[i].callTo);
        EXPECT_EQ(results[i].frame->data, frames[i].data);
    }
    EXPECT_EQ(encodeAgw(frames[0]).size(), kAgwHeaderBytes + 1);
}

TEST(AgwFrame, UnknownAndOversizedFramesAreDroppedAndTheNextOneIsRead) {
    AgwParser parser;
    std::string unknown = encodeAgw({0, 'Z', 0, "A", "B", "junk"});
    std::string oversized = encodeAgw({0, 'D', 0, "A", "B", ""});
    const std::uint32_t huge = kAgwMaxDataBytes + 1;
    for (int i = 0; i < 4; ++i)
        oversized[28 + static_cast<std::size_t>(i)] = static_cast<char>((huge >> (8 * i)) & 0xFF);
    const std::string good = encodeAgw({0, 'C', 0, "N0BBS", "N0ABC", "*** CONNECTED To Station N0BBS\r"});

    auto results = feed(parser, unknown + good);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].frame);
    EXPECT_NE(results[0].dropped.find("unknown frame kind 0x5A"), std::string::npos);
    EXPECT_FALSE(results[0].lostFraming);
    ASSERT_TRUE(results[1].frame);
    EXPECT_EQ(results[1].frame->kind, 'C');

    results = feed(parser, oversized);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].lostFraming);
    EXPECT_NE(results[0].dropped.find("over the bound"), std::string::npos);
    // The parser holds none of the announced bytes; a fresh start reads frames again.
    parser.reset();
    results = feed(parser, good);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].frame);
}

TEST(Ax25Decode, RawFramesBecomeTheMonitorsFrames) {
    const std::string toFrom = address("N0BBB", 0, false) + address("N0AAA", 0, true);
    struct Case {
        const char* what;
        std::string bytes;
        std::string header;  // tncsim::monitorHeader on one port
        std::string info;
    } cases[] = {
        {"I frame N(S) 3", toFrom + std::string("\x36\xF0", 2) + "SB ALL @ WW", "N0AAA>N0BBB: <I3>", "SB ALL @ WW"},
        {"UI via a digipeater that repeated it, SSIDs",
         address("MAIL", 0, false) + address("N0AAA", 5, false) + address("N0DIG", 1, true, true) +
             std::string("\x03\xF0", 2) + "Mail for: N0XYZ",
         "N0AAA-5>MAIL,N0DIG-1*: <UI>", "Mail for: N0XYZ"},
        {"SABM", toFrom + "\x3F", "N0AAA>N0BBB: <C>", ""},
        {"DISC", toFrom + "\x53", "N0AAA>N0BBB: <D>", ""},
        {"UA", toFrom + "\x73", "N0AAA>N0BBB: <UA>", ""},
        {"DM", toFrom + "\x1F", "N0AAA>N0BBB: <DM>", ""},
        {"RR N(R) 5", toFrom + "\xA1", "N0AAA>N0BBB: <RR5>", ""},
        {"RNR N(R) 2", toFrom + "\x45", "N0AAA>N0BBB: <RNR2>", ""},
        {"REJ N(R) 7", toFrom + "\xE9", "N0AAA>N0BBB: <REJ7>", ""},
    };
    for (const Case& c : cases) {
        Ax25Links links;
        Ax25Decoded decoded = decodeAx25(c.bytes, 1, links);
        ASSERT_TRUE(decoded.frame) << c.what << ": " << decoded.error;
        EXPECT_EQ(tncsim::monitorHeader(*decoded.frame, 1), c.header) << c.what;
        EXPECT_EQ(decoded.frame->info, c.info) << c.what;
    }
}

TEST(Ax25Decode, MalformedFramesSayWhy) {
    const std::string toFrom = address("N0BBB", 0, false) + address("N0AAA", 0, true);
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "address field cut short"},
        {"half an address", toFrom.substr(0, 10), "address field cut short"},
        {"one address", address("N0BBB", 0, true) + "\x03", "only one address"},
        {"a call of punctuation", address("N0B#B", 0, false) + address("N0AAA", 0, true) + "\x03\xF0", "bad address 1"},
        {"no control", toFrom, "no control field"},
        {"UI without PID", toFrom + "\x03", "no PID"},
        {"unknown U frame", toFrom + "\xFF", "unknown control byte 0xFF"},
        {"bytes after UA", toFrom + "\x63xyz", "bytes after a UA"},
        {"nine digipeaters",
         [&] {
             std::string bytes = address("N0BBB", 0, false) + address("N0AAA", 0, false);
             for (int i = 0; i < 9; ++i) bytes += address("N0DIG", i, i == 8);
             return bytes + "\x03\xF0";
         }(),
         "more than 8 digipeaters"},
    };
    for (const Case& c : cases) {
        Ax25Links links;
        Ax25Decoded decoded = decodeAx25(c.bytes, 1, links);
        EXPECT_FALSE(decoded.frame) << c.what;
        EXPECT_NE(decoded.error.find(c.error), std::string::npos) << c.what << ": " << decoded.error;
    }
}

// One channel heard in order: a v2.2 link (SABME) reads its I and S frames with two control
// bytes, in either direction, until its DISC; the pair's next link, with SABM, with one again.
TEST(Ax25Decode, AV22LinkIsReadWithTwoControlBytesFromItsSabmeToItsEnd) {
    const std::string eeeToFff = address("N0FFF", 0, false) + address("N0EEE", 0, true);
    const std::string fffToEee = address("N0EEE", 0, false) + address("N0FFF", 0, true);
    const std::string eeeToGgg = address("N0GGG", 0, false) + address("N0EEE", 0, true);
    const std::string pidText = std::string("\xF0", 1) + "SB ALL @ WW < N0EEE";
    struct Step {
        const char* what;
        std::string bytes;
        std::string header;  // "" when the frame is dropped
        int number;          // N(S) of an I frame, N(R) of an S frame, as on the link
        std::string info;
        int modulus;  // of the pair N0EEE/N0FFF afterwards
    } steps[] = {
        {"an I frame of a link not seen starting: one byte", eeeToFff + std::string("\x36\xF0", 2) + "x",
         "N0EEE>N0FFF: <I3>", 3, "x", 8},
        {"SABME with P", eeeToFff + "\x7F", "N0EEE>N0FFF: <C>", 0, "", 128},
        {"UA", fffToEee + "\x73", "N0FFF>N0EEE: <UA>", 0, "", 128},
        {"I N(S) 0 N(R) 0", eeeToFff + std::string("\x00\x00", 2) + pidText, "N0EEE>N0FFF: <I0>", 0,
         "SB ALL @ WW < N0EEE", 128},
        {"I N(S) 9 N(R) 3 P", eeeToFff + std::string("\x12\x07", 2) + pidText, "N0EEE>N0FFF: <I1>", 9,
         "SB ALL @ WW < N0EEE", 128},
        {"I the other way, N(S) 127", fffToEee + std::string("\xFE\x14\xF0", 3) + "OK\r", "N0FFF>N0EEE: <I7>", 127,
         "OK\r", 128},
        {"RR N(R) 10", fffToEee + std::string("\x01\x14", 2), "N0FFF>N0EEE: <RR2>", 10, "", 128},
        {"RNR N(R) 1", fffToEee + std::string("\x05\x02", 2), "N0FFF>N0EEE: <RNR1>", 1, "", 128},
        {"REJ N(R) 127 F", eeeToFff + std::string("\x09\xFF", 2), "N0EEE>N0FFF: <REJ7>", 127, "", 128},
        {"another pair stays on one byte", eeeToGgg + std::string("\x36\xF0", 2) + "y", "N0EEE>N0GGG: <I3>", 3, "y",
         128},
        {"an I frame cut in its control field", eeeToFff + std::string("\x02", 1), "", 0, "", 128},
        {"an RR cut in its control field", fffToEee + std::string("\x01", 1), "", 0, "", 128},
        {"an I frame with no PID", eeeToFff + std::string("\x02\x00", 2), "", 0, "", 128},
        {"a SABME with bytes after it changes nothing", eeeToGgg + "\x6Fxx", "", 0, "", 128},
        {"DISC", fffToEee + "\x53", "N0FFF>N0EEE: <D>", 0, "", 8},
        {"after the DISC: one byte", eeeToFff + std::string("\x34\xF0", 2) + "z", "N0EEE>N0FFF: <I2>", 2, "z", 8},
        {"SABME again", fffToEee + "\x6F", "N0FFF>N0EEE: <C>", 0, "", 128},
        {"SABM: the link is v2.0 after all", eeeToFff + "\x3F", "N0EEE>N0FFF: <C>", 0, "", 8},
        {"I N(S) 1 on v2.0", eeeToFff + std::string("\x22\xF0", 2) + "SB", "N0EEE>N0FFF: <I1>", 1, "SB", 8},
        {"RR N(R) 5 on v2.0", fffToEee + "\xA1", "N0FFF>N0EEE: <RR5>", 5, "", 8},
        {"SABME once more", eeeToFff + "\x6F", "N0EEE>N0FFF: <C>", 0, "", 128},
        {"DM ends it too", fffToEee + "\x1F", "N0FFF>N0EEE: <DM>", 0, "", 8},
    };
    Ax25Links links;
    for (const Step& s : steps) {
        Ax25Decoded decoded = decodeAx25(s.bytes, 1, links);
        if (s.header.empty()) {
            EXPECT_FALSE(decoded.frame) << s.what;
            EXPECT_FALSE(decoded.error.empty()) << s.what;
        } else {
            ASSERT_TRUE(decoded.frame) << s.what << ": " << decoded.error;
            EXPECT_EQ(tncsim::monitorHeader(*decoded.frame, 1), s.header) << s.what;
            EXPECT_EQ(decoded.frame->sendNumber, s.number) << s.what;
            EXPECT_EQ(decoded.frame->info, s.info) << s.what;
        }
        EXPECT_EQ(links.modulus("N0EEE", "N0FFF"), s.modulus) << s.what;
        EXPECT_EQ(links.modulus("N0FFF", "N0EEE"), s.modulus) << s.what;
    }
    EXPECT_EQ(links.modulus("N0EEE", "N0GGG"), 8);
}

TEST(Ax25Decode, ACutControlFieldOnAV22LinkSaysWhy) {
    const std::string toFrom = address("N0BBB", 0, false) + address("N0AAA", 0, true);
    Ax25Links links;
    ASSERT_TRUE(decodeAx25(toFrom + "\x6F", 1, links).frame);
    for (const std::string& frame : {toFrom + "\x02", toFrom + "\x01", toFrom + "\x09"}) {
        Ax25Decoded decoded = decodeAx25(frame, 1, links);
        EXPECT_FALSE(decoded.frame);
        EXPECT_NE(decoded.error.find("control field cut short"), std::string::npos) << decoded.error;
    }
    // U frames keep one control byte on such a link.
    Ax25Decoded ui = decodeAx25(toFrom + std::string("\x03\xF0", 2) + "beacon", 1, links);
    ASSERT_TRUE(ui.frame) << ui.error;
    EXPECT_EQ(ui.frame->info, "beacon");
}

TEST(Ax25Links, PairsAreBoundedOldestMarkFirstOutAndSsidsAreTheirOwnCalls) {
    Ax25Links links;
    links.markExtended("N0AAA", "N0BBB-1");
    EXPECT_EQ(links.modulus("N0BBB-1", "N0AAA"), 128);
    EXPECT_EQ(links.modulus("N0AAA", "N0BBB"), 8);
    for (std::size_t i = 1; i < Ax25Links::kMaxPairs; ++i) links.markExtended("N0AAA", "N0C" + std::to_string(i));
    EXPECT_EQ(links.size(), Ax25Links::kMaxPairs);
    links.markExtended("N0BBB-1", "N0AAA");  // marked again: now the newest
    links.markExtended("N0NEW", "N0AAA");    // pushes out the oldest, N0C1
    EXPECT_EQ(links.size(), Ax25Links::kMaxPairs);
    EXPECT_EQ(links.modulus("N0AAA", "N0BBB-1"), 128);
    EXPECT_EQ(links.modulus("N0AAA", "N0C1"), 8);
    EXPECT_EQ(links.modulus("N0AAA", "N0C2"), 128);
    EXPECT_EQ(links.modulus("N0AAA", "N0NEW"), 128);
    links.forget("N0NEW", "N0AAA");
    EXPECT_EQ(links.modulus("N0AAA", "N0NEW"), 8);
    EXPECT_EQ(links.size(), Ax25Links::kMaxPairs - 1);
}

}  // namespace
}  // namespace meridiantnc
