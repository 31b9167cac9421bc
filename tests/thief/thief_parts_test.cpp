// The Thief's parsers without a machine: the host-mode frame reader and its bound, MT.CNF's
// lines, the S command's fields and the tests on them, and the header filter's line rules.
#include <gtest/gtest.h>

#include "thief/capture.h"
#include "thief/capture_store.h"
#include "thief/header_filter.h"
#include "thief/host_frames.h"
#include "thief/thief_config.h"

namespace meridian {
namespace {

const std::string kEnd(1, kHostDelimiter);

TEST(HostFrameReader, FramesEndAtTheDelimiterAndLongOnesAreDropped) {
    HostFrameReader reader;
    std::vector<std::string> frames;
    auto feed = [&](std::string_view bytes) {
        for (char c : bytes) {
            if (auto frame = reader.take(c)) frames.push_back(*frame);
        }
    };
    feed("M10A>B: <I3>\nHello" + kEnd + kEnd);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "M10A>B: <I3>\rHello" + kEnd);
    EXPECT_EQ(frames[1], kEnd);  // a delimiter alone is a frame of its own
    frames.clear();
    feed(std::string(100'000, 'x'));  // 100 KB without an end byte: nothing grows
    EXPECT_LT(reader.partial().size(), kHostFrameMaxBytes);
    EXPECT_EQ(reader.state(), HostFrameReaderState::Discarding);
    feed(kEnd + "M10next" + kEnd);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], "M10next" + kEnd);
    EXPECT_EQ(reader.droppedFrames(), 1u);
}

std::string defaultFile() {
    return defaultThiefConfig("Q1ABC", "N0PBB");
}

TEST(ThiefConfig, DefaultFileAndItsLines) {
    EXPECT_EQ(defaultFile(), "ON\r\nBUCKET\r\nQ1ABC\r\nN0PBB\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n\x03\x03\x03\r\n");
    std::optional<ThiefConfig> config = parseThiefConfig(defaultFile());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->autoMode, "ON");
    EXPECT_EQ(config->atSubstitute, "BUCKET");
    EXPECT_EQ(config->ownCall, "Q1ABC");
    EXPECT_EQ(config->pbbsCall, "N0PBB");
    EXPECT_TRUE(config->strict);
    EXPECT_FALSE(config->leavesAt("10:30:00"));
    EXPECT_EQ(config->badFrameLimit, 10);
    EXPECT_EQ(config->kantronicsExit, "\xC0Q\xC0");
    EXPECT_EQ(config->otherExit, "\x03\x03\x03");
    EXPECT_EQ(callWithoutSsid("Q1ABC-7"), "Q1ABC");
}

TEST(ThiefConfig, LinesAsTheyAreRead) {
    auto with = [](int line, const std::string& text) {
        std::vector<std::string> lines = {"ON", "BUCKET", "Q1ABC",     "N0PBB",       "Y",
                                          "*",  "10",     "\xC0Q\xC0", "\x03\x03\x03"};
        lines[static_cast<std::size_t>(line - 1)] = text;
        std::string file;
        for (const std::string& l : lines) file += l + "\r\n";
        return parseThiefConfig(file).value();
    };
    for (const char* limit : {"0", "11", "abc", ""}) EXPECT_EQ(with(7, limit).badFrameLimit, 10) << limit;
    EXPECT_EQ(with(7, "5").badFrameLimit, 5);
    EXPECT_FALSE(with(5, "*").strict);
    EXPECT_TRUE(with(2, "*").keepsAtField());
    EXPECT_TRUE(with(6, "10").leavesAt("10:30:00"));
    EXPECT_EQ(with(4, "*").pbbsCall, "");
    EXPECT_EQ(with(4, "").pbbsCall, "");
    // Line 4 names a file: only a callsign is taken.
    for (const char* bad : {"..\\..\\X", "A/B", "CON.MFD", "TOOLONGCALL", "A\x01"}) {
        const ThiefConfig config = with(4, bad);
        EXPECT_EQ(config.pbbsCall, "") << bad;
        EXPECT_TRUE(config.pbbsCallRefused) << bad;
    }
    EXPECT_EQ(with(4, " n0pbb ").pbbsCall, "N0PBB");
    EXPECT_EQ(with(3, std::string("N0\x03STA")).ownCall, "N0STA");  // never a Ctrl-C to the TNC
    EXPECT_EQ(with(8, std::string(5000, '\xC0')).kantronicsExit.size(), kExitSequenceMaxBytes);
}

TEST(ThiefConfig, ShortOrHugeFilesAreNotSettings) {
    std::string eight = "ON\r\nBUCKET\r\nQ1ABC\r\nN0PBB\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n";
    EXPECT_FALSE(parseThiefConfig(eight));
    EXPECT_FALSE(parseThiefConfig(""));
    EXPECT_FALSE(parseThiefConfig(std::string(kThiefConfigMaxBytes + 1, '\r')));
}

TEST(CapturedFields, SplitAndTests) {
    const CapturedFields f = splitCommandLine("SB ALL @ USA < Q1ABC $BID1");
    EXPECT_EQ(f.to, "ALL");
    EXPECT_EQ(f.atFull, "USA");
    EXPECT_EQ(f.atShort, "USA");
    EXPECT_EQ(f.from, "Q1ABC");
    EXPECT_EQ(f.bid, "$BID1");
    EXPECT_TRUE(rejectListRefuses("USA\r\n", f));
    EXPECT_TRUE(rejectListRefuses("USA\r\n", splitCommandLine("SB ALL @ US < Q1ABC $B")));
    EXPECT_FALSE(rejectListRefuses("USA\r\n", splitCommandLine("SB ALL @ USAX < Q1ABC $B")));
    EXPECT_FALSE(rejectListRefuses("", f));
    EXPECT_TRUE(capturedBidKnown("12$BID1\r\n", "$BID1"));
    EXPECT_FALSE(capturedBidKnown("12$BID2\r\n", "$BID1"));
    EXPECT_TRUE(capturedBidKnown("", ""));  // no BID: it could come twice
    const CapturedFields missing = splitCommandLine("SB ALL");
    EXPECT_EQ(missing.to, "ALL");
    EXPECT_EQ(missing.atFull, "");
    EXPECT_EQ(missing.bid, "");
    // Strangers' bytes: control bytes dropped, a long BID bounded.
    const CapturedFields odd = splitCommandLine("SB A\x03L\x1BL @ ..\\X < A/B $" + std::string(200, 'Z'));
    EXPECT_EQ(odd.to, "ALL");
    EXPECT_EQ(odd.atFull, "..\\X");
    EXPECT_EQ(odd.bid.size(), kCapturedBidMaxChars);
}

TEST(CapturedFields, MessageFileDropsTheMarkAndEndsLines) {
    const std::string file = capturedMessageFile(splitCommandLine("SB ALL @ USA < Q1ABC $BID1"), "Subj",
                                                 "line one\rline two\r\x1A", "01-23-1992", "10:30:15");
    EXPECT_EQ(file,
              std::string(kHeaderRule) + "\r\n### Id: BID1  \r\n### To: ALL @ USA" + std::string(11, ' ') +
                  "01-23-1992 *** 10:30:15\r\n### Fm: Q1ABC\r\n### Sj: Subj.\r\n" + std::string(kHeaderRule) +
                  "\r\n      \r\nline one\r\nline two\r\n");
}

std::string frame(int number, const std::string& text, const std::string& from = "A>B") {
    return "M10" + from + ": <I" + std::to_string(number) + ">\r" + text + kEnd;
}

TEST(CaptureFollower, FollowsABulletinThroughRepeatsAndCountsGaps) {
    CaptureFollower follower(true, 10);
    EXPECT_EQ(follower.onFrame(frame(2, "SP Q1ABC @ X < A $1\r")), CaptureStep::Nothing);  // not to SYSOP
    ASSERT_EQ(follower.onFrame(frame(2, "SB ALL @ WW < A $B1\r")), CaptureStep::SCommand);
    follower.follow();
    EXPECT_EQ(follower.onFrame(frame(2, "SB ALL @ WW < A $B1\r")), CaptureStep::Nothing);  // sent again
    EXPECT_EQ(follower.onFrame(frame(0, "OK\r", "B>A")), CaptureStep::Nothing);
    EXPECT_EQ(follower.onFrame(frame(3, "Subject\r")), CaptureStep::SubjectAccepted);
    EXPECT_EQ(follower.onFrame(frame(3, "Subject\r")), CaptureStep::Nothing);  // the subject again
    EXPECT_EQ(follower.onFrame(frame(4, "first\r")), CaptureStep::TextTaken);
    EXPECT_EQ(follower.onFrame(frame(4, "first\r")), CaptureStep::Nothing);  // repeated
    EXPECT_EQ(follower.badFrames(), 1);
    EXPECT_EQ(follower.onFrame(frame(5, "second\r")), CaptureStep::TextTaken);
    EXPECT_EQ(follower.badFrames(), 0);
    EXPECT_EQ(follower.onFrame(frame(7, "fourth\r")), CaptureStep::Nothing);  // 6 missed
    EXPECT_EQ(follower.onFrame(frame(0, "end\r\x1A\r")), CaptureStep::EndOfMessage);
    EXPECT_GT(follower.badFrames(), 0);
    EXPECT_EQ(follower.message().body, "first\rsecond\rend\r\x1A");
}

TEST(CaptureFollower, ResetsAndLongBodiesAbandonTheMessage) {
    CaptureFollower follower(true, 10);
    ASSERT_EQ(follower.onFrame(frame(1, "SB ALL @ WW < A $B1\r")), CaptureStep::SCommand);
    follower.follow();
    EXPECT_EQ(follower.onFrame(frame(2, "Subject\r")), CaptureStep::SubjectAccepted);
    EXPECT_EQ(follower.onFrame("M10A>B: <D>" + kEnd), CaptureStep::Restart);
    EXPECT_EQ(follower.phase(), CapturePhase::Watching);

    CaptureFollower loose(false, 10);
    ASSERT_EQ(loose.onFrame(frame(1, "SB ALL @ WW < A $B1\r")), CaptureStep::SCommand);
    loose.follow();
    EXPECT_EQ(loose.onFrame(frame(2, "Subject\r")), CaptureStep::SubjectAccepted);
    CaptureStep step = CaptureStep::TextTaken;
    for (int i = 0; i < 1000 && step == CaptureStep::TextTaken; ++i) {
        step = loose.onFrame(frame(i % 8, std::to_string(i) + std::string(200, 'x') + "\r"));
    }
    EXPECT_EQ(step, CaptureStep::Restart);
    EXPECT_EQ(loose.restartReason(), "the message is too long");
}

TEST(CaptureFollower, AFrameWithoutAMonitorHeaderStartsNothing) {
    CaptureFollower follower(true, 10);
    EXPECT_EQ(follower.onFrame("M10SB ALL @ WW < A $B1" + kEnd), CaptureStep::Nothing);
    EXPECT_EQ(follower.onFrame(kEnd), CaptureStep::Nothing);
}

// After the subject, frame by frame: what the follower does with each, and the body it has.
struct TextFrameCase {
    const char* name;
    bool strict;
    std::string subject;                              // the subject frame's text, send number 1
    std::vector<std::pair<int, std::string>> frames;  // send number, information text
    std::vector<CaptureStep> steps;
    std::string body;
};

void PrintTo(const TextFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class TextFrames : public ::testing::TestWithParam<TextFrameCase> {};

TEST_P(TextFrames, StepsAndBody) {
    const TextFrameCase& c = GetParam();
    CaptureFollower follower(c.strict, 10);
    ASSERT_EQ(follower.onFrame(frame(0, "SB ALL @ WW < A $B1\r")), CaptureStep::SCommand);
    follower.follow();
    ASSERT_EQ(follower.onFrame(frame(1, c.subject + "\r")), CaptureStep::SubjectAccepted);
    ASSERT_EQ(c.frames.size(), c.steps.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        EXPECT_EQ(follower.onFrame(frame(c.frames[i].first, c.frames[i].second)), c.steps[i]) << "frame " << i;
    }
    EXPECT_EQ(follower.message().body, c.body);
}

const std::string kRLine = "R:920123/1030Z @:N0EEE.#MN.USA.NA\r";

INSTANTIATE_TEST_SUITE_P(
    CaptureFollower, TextFrames,
    ::testing::Values(
        // The subject frame repeated under its own number is dropped; a text frame that holds
        // the subject text is text.
        TextFrameCase{"StrictSubjectRepeated",
                      true,
                      "Hamfest news",
                      {{1, "Hamfest news\r"}, {2, kRLine + "Hamfest news: tables are free\r"}, {3, "\x1A\r"}},
                      {CaptureStep::Nothing, CaptureStep::TextTaken, CaptureStep::EndOfMessage},
                      kRLine + "Hamfest news: tables are free\r\x1A"},
        TextFrameCase{"StrictFirstTextHoldsTheSubject",
                      true,
                      "Hamfest news",
                      {{2, kRLine + "Hamfest news: tables are free\r"}, {3, "73\r\x1A\r"}},
                      {CaptureStep::TextTaken, CaptureStep::EndOfMessage},
                      kRLine + "Hamfest news: tables are free\r73\r\x1A"},
        TextFrameCase{"LooseSubjectRepeated",
                      false,
                      "Hamfest news",
                      {{1, "Hamfest news\r"}, {2, "Hamfest news one\r"}, {3, "Hamfest news two\r"}, {4, "\x1A\r"}},
                      {CaptureStep::Nothing, CaptureStep::TextTaken, CaptureStep::TextTaken, CaptureStep::EndOfMessage},
                      "Hamfest news one\rHamfest news two\r\x1A"},
        TextFrameCase{"LooseEveryTextFrameHoldsTheSubject",
                      false,
                      "Hamfest news",
                      {{2, "Hamfest news one\r"}, {3, "Hamfest news two\r"}, {4, "Hamfest news three\r\x1A\r"}},
                      {CaptureStep::TextTaken, CaptureStep::TextTaken, CaptureStep::EndOfMessage},
                      "Hamfest news one\rHamfest news two\rHamfest news three\r\x1A"},
        // An S command is the start of a frame's text; "SB " or "SP " inside the text is text.
        TextFrameCase{"TextWithSpAndAt",
                      true,
                      "Radio parts",
                      {{2, "DSP filter @ 20 dollars.\r"}, {3, "Ask for WASP SB 1 @ the club.\r\x1A\r"}},
                      {CaptureStep::TextTaken, CaptureStep::EndOfMessage},
                      "DSP filter @ 20 dollars.\rAsk for WASP SB 1 @ the club.\r\x1A"},
        TextFrameCase{"NewSCommandStartsOver",
                      true,
                      "Radio parts",
                      {{2, "DSP filter @ 20 dollars.\r"}, {3, "SB ALL @ WW < A $B2\r"}},
                      {CaptureStep::TextTaken, CaptureStep::Restart},
                      ""}),
    [](const ::testing::TestParamInfo<TextFrameCase>& p) { return std::string(p.param.name); });

// Watching and awaiting the subject: an S command only where a frame's text begins.
TEST(CaptureFollower, SCommandOnlyAtTheStartOfTheText) {
    struct Case {
        std::string text;
        bool sCommand;
    };
    for (const Case& c : std::vector<Case>{{"SB ALL @ WW < A $B1\r", true},
                                           {"SP SYSOP @ WW < A $B1\r", true},
                                           {"Re: SB ALL @ WW < A $B1\r", false},
                                           {"The WASP SP SYSOP @ WW < A $B1\r", false}}) {
        CaptureFollower follower(true, 10);
        EXPECT_EQ(follower.onFrame(frame(0, c.text)) == CaptureStep::SCommand, c.sCommand) << c.text;
    }
    // A subject with "SP " in it is the subject, not the S command sent again.
    CaptureFollower follower(true, 10);
    ASSERT_EQ(follower.onFrame(frame(0, "SB ALL @ WW < A $B1\r")), CaptureStep::SCommand);
    follower.follow();
    EXPECT_EQ(follower.onFrame(frame(0, "SB ALL @ WW < A $B1\r")), CaptureStep::Nothing);  // sent again
    EXPECT_EQ(follower.onFrame(frame(1, "WASP SPRAY for sale\r")), CaptureStep::SubjectAccepted);
    EXPECT_EQ(follower.message().subject, "WASP SPRAY for sale");
}

TEST(HeaderFilter, LocksOnTheFirstInformationFrameAndDropsRepeats) {
    HeaderFilter filter("N0STA");
    EXPECT_TRUE(filter.select("N0AAA>N0STA: <C>").ownConnect);
    EXPECT_FALSE(filter.select("N0AAA>N0OTH: <C>").ownConnect);
    EXPECT_FALSE(filter.select("N0WX>WXDATA: <UI>").locked);
    ASSERT_TRUE(filter.select("N0AAA>N0CCC,N0DIG*/V: <I3>").locked);
    EXPECT_EQ(filter.pair(), "N0AAA>N0CCC");
    EXPECT_EQ(filter.state(), HeaderFilterState::Monitoring);
    EXPECT_EQ(filter.monitor(std::string_view("N0AAA>N0CCC,N0DIG*/V: <I3>")), std::nullopt);  // header
    EXPECT_EQ(filter.monitor(std::string_view("Evening Carl")), "Evening Carl");
    EXPECT_EQ(filter.monitor(std::string_view("N0AAA>N0CCC,N0DIG*/V: <I3>")), std::nullopt);
    EXPECT_EQ(filter.monitor(std::string_view("Evening Carl")), std::nullopt);  // the frame repeated
    EXPECT_EQ(filter.monitor(std::nullopt), std::nullopt);
    EXPECT_EQ(filter.monitor(std::string_view("N0AAA>N0CCC,N0DIG*/V: <D>")), std::nullopt);
    EXPECT_TRUE(filter.restartNeeded());
    filter.restart();
    EXPECT_EQ(filter.state(), HeaderFilterState::Selecting);
    ASSERT_TRUE(filter.select("N0BBB>N0DDD: <I0>").locked);
    EXPECT_EQ(filter.pair(), "N0BBB>N0DDD");
}

TEST(HeaderFilter, LinesAreBounded) {
    MonitorLineReader reader;
    reader.take(std::string(5000, 'x'));
    std::optional<std::string> line = reader.next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), kMonitorLineMaxBytes);
    reader.take("ab\r\ncd");
    for (int piece = 0; piece < 3; ++piece) EXPECT_EQ(reader.next().value_or("?").size(), kMonitorLineMaxBytes);
    EXPECT_EQ(reader.next().value_or("?"), std::string(5000 - 4 * kMonitorLineMaxBytes, 'x') + "ab");
    EXPECT_EQ(reader.next(), std::nullopt);
}

}  // namespace
}  // namespace meridian
