// The Message Thief on the simulated machine with the simulated radio: bulletins captured from
// forwarding feeds and stored byte for byte as a forwarded one would be, the refusals, the
// caller who wants the PBBS, the automatic mode's ways out and host mode left again.
#include <gtest/gtest.h>

#include <regex>

#include "store/store.h"
#include "thief/capture.h"
#include "thief/thief_station.h"

namespace meridian::testing {
namespace {

const std::string kBodyLine1 = "The county hamfest opens at 8 am on Sunday. Tables are still free.";
const std::string kBodyLine2 = "Talk-in on the club repeater. 73 de N0EEE";

std::string feed(const std::string& extra, int paclen = 64) {
    return "set linkdelay 0.2\nfeed N0EEE N0FFF\n  at 10\n  gap 2\n  paclen " + std::to_string(paclen) + "\n" + extra +
        "  message SB ALL @ WW < N0EEE $5001_N0EEE\n  title Hamfest on Sunday\n  text " + kBodyLine1 + "\n  text " +
        kBodyLine2 + "\nend\n";
}

// The message file a capture of the feed must leave, with the time the file itself holds.
std::string expectedMessageFile(const std::string& stored, const std::string& body) {
    std::smatch time;
    std::regex_search(stored, time, std::regex("\\*\\*\\* (\\d\\d:\\d\\d:\\d\\d)\r\n"));
    return std::string(kHeaderRule) + "\r\n### Id: 5001_N0EEE  \r\n### To: ALL @ WW" + std::string(11, ' ') +
        "01-23-1992 *** " + time[1].str() + "\r\n### Fm: N0EEE\r\n### Sj: Hamfest on Sunday.\r\n" +
        std::string(kHeaderRule) + "\r\n      \r\n" + body;
}

const std::string kWholeBody = kBodyLine1 + "\r\n" + kBodyLine2 + "\r\n";

TEST(MessageThief, StoresACompleteFeedByteExactAndLeavesHostMode) {
    ThiefStation station(feed(""));
    station.run(120);
    ASSERT_TRUE(station.exists("MSG/1.MSG")) << station.machine.screen().text();
    const std::string stored = station.read("MSG/1.MSG");
    EXPECT_EQ(stored, expectedMessageFile(stored, kWholeBody));
    DirectoryEntry entry;
    entry.number = 1;
    entry.type = 'B';
    entry.size = static_cast<long>(kBodyLine1.size() + kBodyLine2.size() + 3);
    entry.to = "ALL";
    entry.atBbs = "BUCKET";
    entry.from = "N0EEE";
    entry.date = "01-23-1992";
    entry.subject = "Hamfest on Sunday";
    EXPECT_EQ(station.read("MSG/MESSAGE.DAT"), formatDirectoryLine(entry) + "\r\n");
    EXPECT_EQ(station.read("MSG/MESSAGE.FWD"), formatDirectoryLine(entry) + "\r\n");
    EXPECT_EQ(station.read("MSG/MESSAGE.CNT"), "1\r\n");
    EXPECT_EQ(station.read("MERIDIAN/COUNT.MSG"), " 1\r\n");
    EXPECT_EQ(station.read("BBS/RELAY/BID.NUM"), "1$5001_N0EEE\r\n");
    EXPECT_EQ(station.read("BBS/MFR/N0STA.MFD"), "1\r\n");
    EXPECT_EQ(station.read("BBS/MFR/MAIL"), "YES\r\n");
    EXPECT_FALSE(station.exists("MSG/1.TMP"));
    // Host mode entered and left: the TNC is back at its prompt.
    EXPECT_NE(station.fromProgram().find("INT HOST\r"), std::string::npos);
    EXPECT_NE(station.fromProgram().find("\xC0Q\xC0"), std::string::npos);
    EXPECT_EQ(station.tnc.mode(), tncsim::TncMode::Command);
}

TEST(MessageThief, AStoredNumberIsNeverReused) {
    ThiefStation station(feed(""));
    station.writeBytes("MSG/1.MSG", "an older message\r\n");  // MESSAGE.CNT lost
    station.run(120);
    EXPECT_EQ(station.read("MSG/1.MSG"), "an older message\r\n");
    ASSERT_TRUE(station.exists("MSG/2.MSG"));
    EXPECT_EQ(station.read("MSG/MESSAGE.CNT"), "2\r\n");
    EXPECT_EQ(station.read("BBS/RELAY/BID.NUM"), "2$5001_N0EEE\r\n");
}

struct FeedCase {
    const char* name;
    std::string extra;
    int paclen;
    std::string strict;
    bool stored;
    std::string body;        // when stored
    std::string screenText;  // shown on the way, when not empty
};

class FeedCases : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedCases, StoredOrNot) {
    const FeedCase& c = GetParam();
    ThiefStation station(feed(c.extra, c.paclen));
    station.writeBytes("MERIDIAN/MT.CNF", thiefConfig(c.strict));
    ScreenWatch watch(station.machine, c.screenText.empty() ? "\x01never" : c.screenText);
    station.machine.attach("WATCH", watch);
    station.run(150);
    EXPECT_EQ(station.exists("MSG/1.MSG"), c.stored) << station.machine.screen().text();
    if (c.stored) {
        const std::string stored = station.read("MSG/1.MSG");
        EXPECT_EQ(stored, expectedMessageFile(stored, c.body));
        EXPECT_EQ(station.exists("BBS/RELAY/BID.NUM") && !station.read("BBS/RELAY/BID.NUM").empty(), c.strict == "Y");
    } else {
        EXPECT_FALSE(station.exists("MSG/MESSAGE.DAT"));
        EXPECT_TRUE(!station.exists("BBS/RELAY/BID.NUM") || station.read("BBS/RELAY/BID.NUM").empty());
    }
    if (!c.screenText.empty()) {
        EXPECT_TRUE(watch.seenAt.has_value()) << c.screenText;
    }
    EXPECT_FALSE(station.exists("MSG/1.TMP"));
}

const std::string kBodyWithoutSecondPiece = (kBodyLine1 + "\r" + kBodyLine2 + "\r").erase(32, 32);

std::string crlf(std::string text) {
    std::string out;
    for (char c : text) out += c == '\r' ? std::string("\r\n") : std::string(1, c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    MessageThief, FeedCases,
    ::testing::Values(
        FeedCase{"RepeatedFrame", "  repeat 1 2\n", 64, "Y", true, kWholeBody, ""},
        FeedCase{"RepeatedSubjectFrame", "  repeat 0\n", 64, "Y", true, kWholeBody, ""},
        FeedCase{"SLineSentAgain", "  resend\n", 64, "Y", true, kWholeBody, ""},
        FeedCase{"DroppedFrameStrict", "  drop 2\n", 32, "Y", false, "", "File missing frames, not saving it!"},
        FeedCase{"DroppedFrameLoose", "  drop 2\n", 32, "N", true, crlf(kBodyWithoutSecondPiece), ""},
        FeedCase{"LinkReset", "  reset 2\n", 32, "Y", false, "", ""},
        FeedCase{"GarbledFrameStrict", "  garble 2\n", 32, "Y", false, "", "File missing frames, not saving it!"},
        FeedCase{"TruncatedFrameStrict", "  truncate 1\n", 64, "Y", false, "", ""},
        FeedCase{"FrameWithoutEndByte", "  noend 1\n", 64, "Y", false, "", ""}),
    [](const ::testing::TestParamInfo<FeedCase>& p) { return std::string(p.param.name); });

// A bulletin broken off by a new S line on the same link, then more bulletins: the first is
// dropped, the one the new S line begins is followed from there, and the next one is stored too.
TEST(MessageThief, ANewSLineMidStreamStartsOverWithThatBulletin) {
    auto bulletin = [](int at, int first, int answer, const std::string& bid, const std::string& title,
                       const std::string& text) {
        auto n = [](int number) { return std::to_string(number % 8); };
        return "  frame " + std::to_string(at) + " N0EEE>N0FFF I" + n(first) + " \"SB ALL @ WW < N0EEE $" + bid +
            "\\r\"\n  frame " + std::to_string(at + 2) + " N0FFF>N0EEE I" + n(answer) + " \"OK\\r\"\n  frame " +
            std::to_string(at + 4) + " N0EEE>N0FFF I" + n(first + 1) + " \"" + title + "\\r\"\n  frame " +
            std::to_string(at + 6) + " N0EEE>N0FFF I" + n(first + 2) + " \"" + text + "\"\n";
    };
    ThiefStation station(
        "set linkdelay 0.2\nchatter\n" +
        bulletin(10, 0, 0, "6001_N0EEE", "Broken off", "The first one, never ended\\r") +
        bulletin(18, 3, 1, "6002_N0EEE", "Second bulletin",
                 "Text of the second, long enough to be a whole bulletin, with the news of the week in it.\\r\x1a\\r") +
        bulletin(30, 6, 2, "6003_N0EEE", "Third bulletin",
                 "Text of the third, long enough to be a whole bulletin, with the news of the week in it.\\r\x1a\\r") +
        "end\n");
    station.run(60);
    EXPECT_EQ(station.read("BBS/RELAY/BID.NUM"), "1$6002_N0EEE\r\n2$6003_N0EEE\r\n") << station.machine.screen().text();
    EXPECT_NE(station.read("MSG/1.MSG").find("### Sj: Second bulletin.\r\n"), std::string::npos);
    EXPECT_NE(station.read("MSG/1.MSG")
                  .find("Text of the second, long enough to be a whole bulletin, with the news of the week in it.\r\n"),
              std::string::npos);
    EXPECT_NE(station.read("MSG/2.MSG")
                  .find("Text of the third, long enough to be a whole bulletin, with the news of the week in it.\r\n"),
              std::string::npos);
    EXPECT_EQ(station.read("MSG/MESSAGE.DAT").find("Broken off"), std::string::npos);
}

// A subject with "SP " in it, a first text frame that repeats the subject's words, a line with
// "SP " and " @ " in it: the bulletin is stored whole, in strict mode and without it.
TEST(MessageThief, SubjectWordsAndSCommandLettersInTheTextAreText) {
    const std::string rLine = "R:920123/1030Z @:N0EEE.#MN.USA.NA";
    const std::string line1 = "WASP SPRAY for sale, two cans.";
    const std::string line2 = "DSP filter @ 20 dollars. Both at the hamfest table of N0EEE.";
    for (const std::string strict : {"Y", "N"}) {
        ThiefStation station(
            "set linkdelay 0.2\nfeed N0EEE N0FFF\n  at 10\n  gap 2\n  paclen 64\n"
            "  message SB ALL @ WW < N0EEE $5002_N0EEE\n  title WASP SPRAY for sale\n  text " +
            rLine + "\n  text " + line1 + "\n  text " + line2 + "\nend\n");
        station.writeBytes("MERIDIAN/MT.CNF", thiefConfig(strict));
        station.run(150);
        ASSERT_TRUE(station.exists("MSG/1.MSG")) << "strict " << strict << "\n" << station.machine.screen().text();
        const std::string stored = station.read("MSG/1.MSG");
        EXPECT_NE(stored.find("### Sj: WASP SPRAY for sale.\r\n"), std::string::npos) << strict;
        EXPECT_NE(stored.find("      \r\n" + rLine + "\r\n" + line1 + "\r\n" + line2 + "\r\n"), std::string::npos)
            << "strict " << strict << "\n"
            << stored;
    }
}

TEST(MessageThief, KnownBidAndRejectedAddressAreRefusedWithTheirTexts) {
    {
        ThiefStation station(feed(""));
        station.writeBytes("BBS/RELAY/BID.NUM", "7$5001_N0EEE\r\n");
        ScreenWatch watch(station.machine, "No - Already have it!");
        station.machine.attach("WATCH", watch);
        station.run(120);
        EXPECT_TRUE(watch.seenAt.has_value());
        EXPECT_FALSE(station.exists("MSG/MESSAGE.DAT"));
        EXPECT_EQ(station.read("BBS/RELAY/BID.NUM"), "7$5001_N0EEE\r\n");
    }
    {
        ThiefStation station(feed(""));
        station.writeBytes("BBS/RELAY/REJECT.MSG", "WW\r\n");
        ScreenWatch watch(station.machine, "No - Don't want it!");
        station.machine.attach("WATCH", watch);
        station.run(120);
        EXPECT_TRUE(watch.seenAt.has_value());
        EXPECT_FALSE(station.exists("MSG/MESSAGE.DAT"));
    }
}

TEST(MessageThief, ACallerDuringACaptureIsServedOnceTheMessageIsIn) {
    ThiefStation station(feed("") + "station N0CAL\n  callin 24\n  timeout 5m\n  wait back on line\n  send B\nend\n");
    station.run(200);
    EXPECT_TRUE(station.exists("MSG/1.MSG"));
    EXPECT_NE(station.air.transcript().heardBy("N0CAL").find("N0STA: exiting *MESSAGE THIEF, PBBS now back on line."),
              std::string::npos)
        << station.air.transcript().render();
}

TEST(MessageThief, ConnectKeyLeavesAndAnnounces) {
    ThiefStation station("");
    station.machine.pressKeyAt(station.machine.nowMicros() + 20 * ThiefStation::kSecond, "C");
    station.run(0);
    EXPECT_NE(station.fromProgram().find("N0STA: exiting *MESSAGE THIEF, PBBS now back on line.   \r"),
              std::string::npos);
}

TEST(MessageThief, AutomaticModeLeavesAfterTheIdleTimeOnDisconnectAndAtTheHour) {
    {
        ThiefStation station("");
        const sim::Micros start = station.machine.nowMicros();
        station.run(0, false);
        const double seconds = static_cast<double>(station.machine.nowMicros() - start) / 1e6;
        EXPECT_GT(seconds, 240);
        EXPECT_LT(seconds, 270);
        EXPECT_EQ(station.tnc.mode(), tncsim::TncMode::Command);
    }
    {
        ThiefStation station("");
        const sim::Micros start = station.machine.nowMicros();
        station.machine.pressKeyAt(start + 30 * ThiefStation::kSecond, "D");
        station.run(0, false);
        EXPECT_LT(station.machine.nowMicros() - start, 60 * ThiefStation::kSecond);
    }
    {
        ThiefStation station("");
        station.writeBytes("MERIDIAN/MT.CNF", thiefConfig("Y", "BUCKET", "10"));
        ScreenWatch watch(station.machine, "Leaving MESSAGE THIEF according to the last entry in the MT.CNF file!");
        station.machine.attach("WATCH", watch);
        station.run(0, false);
        EXPECT_TRUE(watch.seenAt.has_value());
        EXPECT_EQ(station.console.mtAuto, "");
    }
}

TEST(MessageThief, MaintenanceTimeRunsMaintenanceOnceThatDay) {
    ThiefStation station("", LocalTime{1992, 1, 23, 7, 16, 40});
    station.run(150);
    EXPECT_EQ(station.maintenanceRuns, 1);
}

// A busy channel: a minute of other stations' information frames, about 450 bytes a second
// (a 9600-baud line half full), then one last frame. Watching, the Thief shows each frame as
// it comes; one that falls behind shows the last frame minutes late.
TEST(MessageThief, WatchingKeepsUpWithABusyChannel) {
    const std::string chatterText = "Net control, the weather net starts at eight. " + std::string(150, '.');
    ThiefStation station("chatter\n  every 0.5\n  count 120\n  frame 10 N0AAA>N0BBB I3 \"" + chatterText +
                         "\\r\"\nend\nchatter\n  frame 75 N0CCC>N0DDD UI \"END OF THE BUSY HOUR\\r\"\nend\n");
    const sim::Micros start = station.machine.nowMicros();
    ScreenWatch watch(station.machine, "END OF THE BUSY HOUR");
    station.machine.attach("WATCH", watch);
    station.run(120);
    ASSERT_TRUE(watch.seenAt.has_value()) << station.machine.screen().text();
    const double lateSeconds = static_cast<double>(*watch.seenAt - start) / 1e6 - 75;
    EXPECT_LT(lateSeconds, 3) << "the last frame was shown " << lateSeconds << " s after it was heard";
}

TEST(MessageThief, HostModeLeftWithTheOtherSequenceWhenTheFirstGetsNoPrompt) {
    ThiefStation station("set hostexit hex 03 03 03\n");
    station.run(20);
    EXPECT_EQ(station.tnc.mode(), tncsim::TncMode::Command);
    EXPECT_NE(station.fromProgram().find("\x03\x03\x03"), std::string::npos);
}

}  // namespace
}  // namespace meridian::testing

namespace meridian::testing {
namespace {

// Types its text once the screen shows a prompt.
class TypeWhenShown : public sim::Device {
public:
    TypeWhenShown(sim::SimMachine& machine, std::string prompt, std::string text)
        : machine_(machine), prompt_(std::move(prompt)), text_(std::move(text)) {}
    void receive(std::string_view, sim::Micros) override {}
    void advance(sim::Micros now) override {
        if (!typed_ && machine_.screen().shows(prompt_)) {
            typed_ = true;
            machine_.typeKeys(text_);
        }
        next_ = now + 10'000;
    }
    std::optional<sim::Micros> nextWake() const override { return typed_ ? std::nullopt : std::optional(next_); }

private:
    sim::SimMachine& machine_;
    std::string prompt_, text_;
    bool typed_ = false;
    sim::Micros next_ = 0;
};

TEST(ThiefConfigDialogue, MissingFileIsMadeAnewWhenTheOperatorIsThere) {
    ThiefStation station("");
    station.writeBytes("MERIDIAN/MT.CNF",
                       "ON\r\nBUCKET\r\nN0STA\r\nN0STA\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n");  // eight lines
    TypeWhenShown first(station.machine, "MYC of the TNC_", "Q1ABC-7\r");
    TypeWhenShown second(station.machine, "forward captured msgs_", "\r");
    station.machine.attach("FIRST", first);
    station.machine.attach("SECOND", second);
    station.machine.pressKeyWhenShown("Press a key when ready", " ");
    EXPECT_THROW(station.run(0), EndProgram);
    EXPECT_EQ(station.read("MERIDIAN/MT.CNF"),
              "ON\r\nBUCKET\r\nQ1ABC\r\n\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n\x03\x03\x03\r\n");
    EXPECT_EQ(station.read("MERIDIAN/MT.OLD"), "ON\r\nBUCKET\r\nN0STA\r\nN0STA\r\nY\r\n*\r\n10\r\n\xC0Q\xC0\r\n");
    EXPECT_EQ(station.fromProgram(), "");  // no capturing starts
}

TEST(ThiefConfigDialogue, EmptyAnswerGivesNone) {
    ThiefStation station("");
    std::filesystem::remove(station.root.path / "MERIDIAN/MT.CNF");
    TypeWhenShown first(station.machine, "MYC of the TNC_", "\r");
    TypeWhenShown second(station.machine, "forward captured msgs_", "n0pbb-2\r");
    station.machine.attach("FIRST", first);
    station.machine.attach("SECOND", second);
    station.machine.pressKeyWhenShown("Press a key when ready", " ");
    EXPECT_THROW(station.run(0), EndProgram);
    EXPECT_EQ(station.read("MERIDIAN/MT.CNF"), defaultThiefConfig("NONE", "n0pbb"));
    EXPECT_TRUE(station.machine.screen().text().find("Creating a new one...") ==
                std::string::npos);  // cleared at the end
}

TEST(ThiefConfigDialogue, UnattendedStationOnlyReportsAndGoesBack) {
    ThiefStation station("");
    std::filesystem::remove(station.root.path / "MERIDIAN/MT.CNF");
    ScreenWatch watch(station.machine, "in the MT.CNF file!");
    station.machine.attach("WATCH", watch);
    station.run(0, false);  // returns: no question waits for an answer
    EXPECT_TRUE(watch.seenAt.has_value());
    EXPECT_FALSE(station.exists("MERIDIAN/MT.CNF"));
    EXPECT_EQ(station.fromProgram(), "");
}

}  // namespace
}  // namespace meridian::testing
