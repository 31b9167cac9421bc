// The forwarding dialogue against simulated neighbours: every answer to an S line, the mailbox
// that asks for a subject, the body rules, the waits that must end, and bad input; and the pure
// rules (identifier, answer, R: line, body bytes, the rewritten list) on their own.
#include <gtest/gtest.h>

#include "relay/exchange.h"
#include "relay/identify.h"
#include "relay/link.h"
#include "relay/offer.h"
#include "relay_station.h"

namespace meridian::testing {
namespace {

TEST(SystemIdentifier, WhichAskForOurs) {
    const std::pair<const char*, bool> cases[] = {
        {"[XX-1.0-H$]", true},
        {"[FBB-7.0.11-AB1FHMRX$]", true},
        {"[PU-4.37-NB$]", false},
        {"[XX-2.1-$]", false},
        {"WELCOME [XX-1.0-H$] >", true},
        {"NO BRACKET -H", false},
        {"[FBB-7.0.11-AB1FMRX$]", false},
        {"[BPQ-6.0-HM$]", true},
        {"[A-H", true},
    };
    for (const auto& [text, answered] : cases) EXPECT_EQ(identifierAsksForOurs(text), answered) << text;
}

TEST(SLineAnswer, ReadAsTheStationReadsIt) {
    const std::tuple<const char*, bool, Answer> cases[] = {
        {"OK", false, Answer::Accepted},
        {"OK ", false, Answer::Accepted},
        {"NO", false, Answer::Refused},
        {"NO\r>", false, Answer::RefusalDone},
        {"N - BID", false, Answer::Refused},
        {"IN MY FILES", false, Answer::Refused},
        {">", true, Answer::RefusalDone},
        {"NO: HAVE IT", true, Answer::Refused},
        {"U", false, Answer::Unknown},
        {"SUBJECT:", false, Answer::SubjectAsked},
        {"TITLE?", false, Answer::SubjectAsked},
        {"HELLO", false, Answer::Waiting},
        {"", false, Answer::Waiting},
        {"OK", true, Answer::Refused},
        // Blanks before the answer, "REJ..." refusals, and whatever else comes before the prompt.
        {" OK", false, Answer::Accepted},
        {"  NO\r>", false, Answer::RefusalDone},
        {"REJ", false, Answer::Refused},
        {"REJECT\r>", false, Answer::RefusalDone},
        {"?", false, Answer::Waiting},
        {"?\r>", false, Answer::NotUnderstood},
        {">", false, Answer::NotUnderstood},
        {"HELLO\r>", false, Answer::NotUnderstood},
        {"   ", false, Answer::Waiting},
    };
    for (const auto& [text, refused, expected] : cases) {
        EXPECT_EQ(readAnswer(text, refused), expected) << text << " refused " << refused;
    }
}

TEST(UnendedPrompt, TakenOnlyWhenItEndsInTheSignAfterAQuietSecond) {
    const std::tuple<const char*, Micros, std::optional<std::string>> cases[] = {
        {"Q6UVW BBS>", 1'000'000, "Q6UVW BBS>"}, {"Q6UVW BBS>  ", 1'500'000, "Q6UVW BBS>  "},
        {"Q6UVW BBS>", 999'999, std::nullopt},   {"SB ALL @ WW < Q6UVW", 5'000'000, std::nullopt},
        {"A > B", 5'000'000, std::nullopt},      {"", 5'000'000, std::nullopt},
    };
    for (const auto& [begun, quiet, taken] : cases) {
        LineAssembler lines(kNeighbourLines);
        for (char c : std::string(begun)) EXPECT_FALSE(lines.feed(c));
        EXPECT_EQ(takeUnendedPrompt(lines, quiet), taken) << begun << " after " << quiet;
        EXPECT_EQ(lines.partial().empty(), taken.has_value() || std::string(begun).empty()) << begun;
    }
}

TEST(ForwardedText, RLineAndBodyBytes) {
    HandoverBlock block;
    block.ownCall = "Q9XYZ";
    block.ownRoute = "#SPR.CA.USA.NA";
    block.qthText = "Springfield";
    block.zipText = "12345";
    EXPECT_EQ(rLine("03-14-1993", "08:05:09", 12, block),
              "R:930314/0805z 12@Q9XYZ.#SPR.CA.USA.NA [Springfield]  Z:12345 [MD-109V].");
    block.qthText = std::string(60, 'Q');
    EXPECT_EQ(rLine("03-14-1993", "08:05:09", 12, block).size(), kRLineMaxChars);
    // Ctrl-Z would end the message at the neighbour, XON and XOFF hold the TNC: they never go.
    EXPECT_EQ(bodyLineForLink("a\x1A"
                              "b\x11"
                              "c\x13"
                              "d|A ~B"),
              "abcd|A ~B");
}

TEST(RewrittenList, RemainingInReverseAndTheOverflowFirst) {
    EXPECT_EQ(rewrittenList({"1", "", "3", "4"}, {}), "4\r\n3\r\n1\r\n");
    EXPECT_EQ(rewrittenList({"", ""}, {}), "");
    EXPECT_EQ(rewrittenList({"1", "2"}, {"351", "352"}), "351\r\n352\r\n2\r\n1\r\n");
}

std::string scenarioWith(const std::string& lines) {
    return "bbs Q6UVW\n" + lines + "\nend\n";
}

StoredMessage bulletin(long number, const std::string& bid) {
    return {number, 'B', "ALL", "WW", "Q5LMN", "Bulletin " + std::to_string(number), bid, {"Line one.", "Line two."}};
}
StoredMessage personalTo(long number, const std::string& to) {
    return {number, 'P', to, "Q6UVW", "Q5LMN", "For " + to, "", {"Hello."}};
}

// One answer case: the neighbour's rules, and what RELAY leaves behind.
struct AnswerCase {
    const char* name;
    const char* rules;
    bool bodySent;
    const char* listAfter;  // nullptr: the list file is gone
};

class AnswerCases : public RelayStation, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerCases, OfferedBulletin) {
    const AnswerCase& c = GetParam();
    station(scenarioWith(c.rules));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    const std::string heard = heardBy("Q6UVW");
    ASSERT_NE(heard.find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\r"), std::string::npos) << dump();
    EXPECT_EQ(heard.find("Line one.") != std::string::npos, c.bodySent) << dump();
    if (c.listAfter == nullptr) {
        EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << dump();
    } else {
        EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), c.listAfter) << dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryAnswer, AnswerCases,
    ::testing::Values(AnswerCase{"Ok", "", true, nullptr},
                      AnswerCase{"OkWithBlankAndCrLf", "lineend crlf\naccept \"OK \"", true, nullptr},
                      AnswerCase{"NoAndPromptInOneRead", "answer any NO", false, nullptr},
                      AnswerCase{"NoThenPromptInALaterRead", "answer any NO\npromptgap 3", false, nullptr},
                      AnswerCase{"RefusalHoldingAColon", "answer any \"NO: HAVE IT\"\npromptgap 3", false, nullptr},
                      AnswerCase{"AlreadyInMyFiles", "answer any IN-FILES", false, nullptr},
                      AnswerCase{"KnownBidFbbStyle", "lineend crlf\nrefuse \"N - BID\"\nknown $1001_Q9XYZ", false,
                                 nullptr},
                      AnswerCase{"Unknown", "answer any U", false, "1\r\n"},
                      AnswerCase{"SilentForSixMinutes", "answer any SILENT", false, "1\r\n"},
                      AnswerCase{"DropsTheLinkInTheBody", "droplink 2", true, "1\r\n"},
                      AnswerCase{"TalksInTheMiddleOfTheBody", "sendafter 1 \"WHAT?\"", true, "1\r\n"}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// Answers the station did not read before, each followed by the neighbour's prompt: the wait
// ends at the prompt, the next message is still offered, and the neighbour's reverse turn comes.
struct OddAnswerCase {
    const char* name;
    const char* rules;
    bool bodySent;          // message 1 went to the neighbour
    const char* listAfter;  // nullptr: the list file is gone
};

class OddAnswers : public RelayStation, public ::testing::WithParamInterface<OddAnswerCase> {};

TEST_P(OddAnswers, PromptEndsTheWait) {
    const OddAnswerCase& c = GetParam();
    station(scenarioWith(c.rules));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    storeMessage(bulletin(2, "$1002_Q9XYZ"));
    neighbour("Q6UVW", {2, 1});  // message 1 is offered first
    const Micros start = machine_.nowMicros();
    expectHandedBack(runToHandBack());
    // Far below the six minutes of silence that ended such a wait before.
    EXPECT_LT(machine_.nowMicros() - start, 2 * 60 * kSecond) << dump();
    const std::string heard = heardBy("Q6UVW");
    const std::size_t first = heard.find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\r");
    const std::size_t second = heard.find("SB ALL @ WW < Q5LMN $1002_Q9XYZ\r");
    ASSERT_NE(first, std::string::npos) << dump();
    ASSERT_NE(second, std::string::npos) << dump();
    EXPECT_EQ(heard.find("Bulletin 1\r") != std::string::npos, c.bodySent) << dump();
    EXPECT_NE(heard.find("Bulletin 2\r", second), std::string::npos) << dump();
    EXPECT_NE(heard.find("F>\r", second), std::string::npos) << dump();
    if (c.listAfter == nullptr) {
        EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << dump();
    } else {
        EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), c.listAfter) << dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    AnswersAndThePrompt, OddAnswers,
    ::testing::Values(OddAnswerCase{"Rej", "answer bid $1001_Q9XYZ REJ", false, nullptr},
                      OddAnswerCase{"Reject", "answer bid $1001_Q9XYZ REJECT\npromptgap 3", false, nullptr},
                      OddAnswerCase{"QuestionMark", "answer bid $1001_Q9XYZ ?", false, "1\r\n"},
                      OddAnswerCase{"QuestionMarkThenPromptLater", "answer bid $1001_Q9XYZ ?\npromptgap 3", false,
                                    "1\r\n"},
                      OddAnswerCase{"SomethingElse", "answer bid $1001_Q9XYZ \"WHAT IS THIS\"", false, "1\r\n"},
                      OddAnswerCase{"OkWithALeadingBlank", "accept \" OK\"", true, nullptr}),
    [](const ::testing::TestParamInfo<OddAnswerCase>& param) { return std::string(param.param.name); });

using Dialogue = RelayStation;

// A neighbour that stays connected and says nothing to the S line: RELAY sleeps on the line and
// the keyboard until the silence limit, a handful of wakeups a minute instead of a poll every
// idle step (each wait of the simulated machine is one wakeup of the Linux machine). A key
// still ends the wait as it is pressed.
TEST_F(Dialogue, WaitingOnASilentNeighbourSleepsUntilTheLimitOrAKey) {
    station(scenarioWith("answer any SILENT"));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    neighbour("Q6UVW", {1});
    const Micros start = machine_.nowMicros();
    const std::uint64_t waitsBefore = machine_.inputWaits();
    expectHandedBack(runToHandBack());
    const double minutes = static_cast<double>(machine_.nowMicros() - start) / (60.0 * kSecond);
    ASSERT_GE(minutes, 6.0) << dump();
    const double waitsPerMinute = static_cast<double>(machine_.inputWaits() - waitsBefore) / minutes;
    EXPECT_LE(waitsPerMinute, 120.0) << "over " << minutes << " simulated minutes";
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
}

// Each forwarded message wakes the station only for its own steps: the neighbour's answer and
// prompt, the second after each, the pauses after the subject and the R line, a tone after each
// body line. The checks of the key, the line and the clock around those waits wake it no more
// (an idle step each: 26 wakeups a message of two lines, now 9).
TEST_F(Dialogue, AForwardedMessageWakesTheStationOnlyForItsOwnSteps) {
    auto wakeupsFor = [&](int messages) {
        station(scenarioWith("answer any OK"));
        std::vector<long> numbers;
        for (int n = 1; n <= messages; ++n) {
            storeMessage(bulletin(n, "$" + std::to_string(1000 + n) + "_Q9XYZ"));
            numbers.push_back(n);
        }
        neighbour("Q6UVW", numbers);
        const std::uint64_t waitsBefore = machine_.inputWaits();
        expectHandedBack(runToHandBack());
        EXPECT_EQ(countOf(heardBy("Q6UVW"), "\x1A\r"), static_cast<std::size_t>(messages)) << dump();
        return machine_.inputWaits() - waitsBefore;
    };
    const std::uint64_t one = wakeupsFor(1);
    const std::uint64_t six = wakeupsFor(6);
    ASSERT_GT(six, one);
    const double perMessage = static_cast<double>(six - one) / 5.0;
    EXPECT_LE(perMessage, 10.0) << one << " wakeups for one message, " << six << " for six";
}

TEST_F(Dialogue, AKeyEndsTheWaitOnASilentNeighbourAtOnce) {
    station(scenarioWith("answer any SILENT"));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    neighbour("Q6UVW", {1});
    const Micros keyAt = machine_.nowMicros() + 90 * kSecond;
    machine_.pressKeyAt(keyAt, "x");
    expectHandedBack(runToHandBack());
    ASSERT_NE(heardBy("Q6UVW").find("SB ALL @ WW < Q5LMN $1001_Q9XYZ\r"), std::string::npos) << dump();
    // The exchange ends with its disconnect and the housekeeping, not with the silence limit.
    EXPECT_LT(machine_.nowMicros() - keyAt, 60 * kSecond) << dump();
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
}

TEST_F(Dialogue, UnknownLeavesTheListByteIdenticalWhileDeliveredPersonalMailIsKilled) {
    // The neighbour takes two personal messages, then answers "U" to the third.
    station(scenarioWith("answer to Q1AAA U"));
    storeMessage(personalTo(1, "Q1AAA"));
    storeMessage(personalTo(2, "Q2BBB"));
    storeMessage(personalTo(3, "Q3CCC"));
    neighbour("Q6UVW", {1, 2, 3});
    const std::string before = "1\r\n  2\r\n3\r\n";
    writeFile("\\BBS\\MFR\\Q6UVW.MFD", before);
    expectHandedBack(runToHandBack());
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), before) << dump();
    EXPECT_FALSE(fileExists("\\MSG\\3.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\2.MSG"));
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
    EXPECT_EQ(heardBy("Q6UVW").find("F>"), std::string::npos);
}

TEST_F(Dialogue, SubjectAskingMailboxGetsNoRLineAndNoReverseTurn) {
    station(scenarioWith("sid none\nhello \"Q6UVW mailbox, 4000 BYTES AVAILABLE\"\nanswer any SUBJ"));
    StoredMessage message = personalTo(1, "Q3RST");
    message.body = {"R:930313/1000z 1@Q5LMN", "", "Hello there."};
    storeMessage(message);
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    const std::string heard = heardBy("Q6UVW");
    EXPECT_EQ(heard.find("[PU-4.37-NB$]"), std::string::npos);
    EXPECT_NE(heard.find("SP Q3RST @ Q6UVW < Q5LMN \rFor Q3RST\rHello there.\r\x1A\r"), std::string::npos) << dump();
    EXPECT_EQ(heard.find("R:"), std::string::npos);
    EXPECT_EQ(heard.find("F>"), std::string::npos);
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
}

TEST_F(Dialogue, StoredRLinesDroppedWithRLineModeN) {
    RelayConfig config;
    config.rLineMode = "N";
    configure(config);
    station(scenarioWith(""));
    StoredMessage message = bulletin(1, "$1001_Q9XYZ");
    message.body = {"R:930313/1000z 1@Q5LMN", "R:930313/0900z 7@Q4ABC", "Line one."};
    storeMessage(message);
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    const std::string heard = heardBy("Q6UVW");
    EXPECT_NE(heard.find("[MD-109V].\r \rLine one.\r\x1A\r"), std::string::npos) << dump();
    EXPECT_EQ(heard.find("1@Q5LMN"), std::string::npos);
}

TEST_F(Dialogue, NinthBodyLineOnlyAfterTheExtraPause) {
    station(scenarioWith(""));
    StoredMessage message = bulletin(1, "$1001_Q9XYZ");
    message.body.clear();
    for (int i = 1; i <= 10; ++i) message.body.push_back("Body line " + std::to_string(i));
    storeMessage(message);
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    // When each body line left the station for the TNC.
    std::vector<Micros> sentAt;
    for (const tncsim::TranscriptEntry& entry : air_->transcript().entries()) {
        if (entry.kind == tncsim::TranscriptKind::FromProgram && entry.bytes.rfind("Body line ", 0) == 0) {
            sentAt.push_back(entry.at);
        }
    }
    ASSERT_EQ(sentAt.size(), 10u) << dump();
    const Micros pacing = sentAt[1] - sentAt[0];
    EXPECT_GE(pacing, 500'000);
    EXPECT_LT(pacing, 1'000'000);
    EXPECT_GE(sentAt[8] - sentAt[7], pacing + 3'000'000);
    EXPECT_LT(sentAt[7] - sentAt[6], 1'000'000);
}

TEST_F(Dialogue, BodyTextIsSentAsStoredStreamSwitchesAndDisconnectTextIncluded) {
    station(scenarioWith(""));
    StoredMessage message = bulletin(1, "$1001_Q9XYZ");
    message.body = {"Pipe |A and tilde ~B stay text.", "*** DISCONNECTED is only a quote here.", "Last line."};
    storeMessage(message);
    StoredMessage next = bulletin(2, "$1002_Q9XYZ");
    storeMessage(next);
    neighbour("Q6UVW", {2, 1});
    expectHandedBack(runToHandBack());
    const std::string heard = heardBy("Q6UVW");
    EXPECT_NE(heard.find("Pipe |A and tilde ~B stay text.\r*** DISCONNECTED is only a quote here.\rLast line.\r\x1A\r"),
              std::string::npos)
        << dump();
    EXPECT_NE(heard.find("SB ALL @ WW < Q5LMN $1002_Q9XYZ"), std::string::npos);
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
}

TEST_F(Dialogue, XoffAndXonInOneReadDoNotHoldTheBody) {
    station(scenarioWith("bytesafter 1 hex 13 11"));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    EXPECT_NE(heardBy("Q6UVW").find("Line two.\r\x1A\r"), std::string::npos) << dump();
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
}

TEST_F(Dialogue, FbbNeighbourIsAnsweredFedAndLetGo) {
    station(
        scenarioWith("sid [FBB-7.0.11-AB1FHMRX$]\nlineend crlf\naccept \"OK \"\nrefuse \"N - BID\"\n"
                     "known $1002_Q9XYZ\nwhendone disconnect"));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    storeMessage(bulletin(2, "$1002_Q9XYZ"));
    neighbour("Q6UVW", {1, 2});
    expectHandedBack(runToHandBack());
    const std::string heard = heardBy("Q6UVW");
    EXPECT_NE(heard.find("[PU-4.37-NB$]\r"), std::string::npos) << dump();
    EXPECT_EQ(heard.find("Bulletin 2"), std::string::npos);
    EXPECT_NE(heard.find("Bulletin 1\rR:"), std::string::npos);
    EXPECT_NE(heard.find("F>\r"), std::string::npos);
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
}

// A neighbour whose prompt waits on its line without a CR is answered once it has been quiet
// for a second: identification, the messages and its reverse turn go as with any neighbour.
TEST_F(Dialogue, PromptWithoutItsLineEnd) {
    const struct {
        const char* name;
        const char* prompt;
        const char* lineEnd;
    } cases[] = {
        {"long prompt", "\"Q6UVW BBS>\"", "cr"},
        {"blank after it", "\"Q6UVW BBS> \"", "crlf"},
        {"short prompt", ">", "cr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(host("\\BBS\\RELAY\\BID.NUM"));
        for (const auto& file : std::filesystem::directory_iterator(host("\\MSG"))) {
            if (file.is_regular_file()) std::filesystem::remove(file.path());
        }
        station("bbs Q6UVW\n  hello \"Welcome to the Q6UVW BBS\"\n  prompt " + std::string(c.prompt) +
                "\n  promptend none\n  lineend " + c.lineEnd +
                "\n  message SB ALL @ WW < Q6UVW $2001_Q6UVW\n  title Club meeting\n  text Friday at 8 pm.\nend\n");
        storeMessage(bulletin(1, "$1001_Q9XYZ"));
        neighbour("Q6UVW", {1});
        const Micros start = machine_.nowMicros();
        expectHandedBack(runToHandBack());
        std::optional<Micros> greetedAt, answeredAt;
        for (const tncsim::TranscriptEntry& entry : air_->transcript().entries()) {
            if (!greetedAt && entry.kind == tncsim::TranscriptKind::StationSent && entry.who == "Q6UVW") {
                greetedAt = entry.at;  // its identifier, greeting and prompt, all at the connect
            }
            if (!answeredAt && entry.kind == tncsim::TranscriptKind::FromProgram &&
                entry.bytes.find("[PU-4.37-NB$]") != std::string::npos) {
                answeredAt = entry.at;
            }
        }
        ASSERT_TRUE(greetedAt && answeredAt) << dump();
        EXPECT_LT(*answeredAt - *greetedAt, 10 * kSecond) << dump();
        EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << dump();
        EXPECT_NE(heardBy("Q6UVW").find("Bulletin 1\r"), std::string::npos) << dump();
        EXPECT_NE(readFile("\\MSG\\MESSAGE.DAT").find("Club meeting"), std::string::npos) << dump();
        // Its prompt after the reverse turn ends the exchange at once, not after six minutes.
        EXPECT_LT(machine_.nowMicros() - start, 2 * 60 * kSecond) << dump();
    }
}

TEST_F(Dialogue, NeighbourWithoutHInItsIdentifierIsNotAnswered) {
    station(scenarioWith("sid [XX-2.1-$]"));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    EXPECT_EQ(heardBy("Q6UVW").find("[PU-4.37-NB$]"), std::string::npos);
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
}

TEST_F(Dialogue, ListOverThreeHundredFiftyKeepsTheRest) {
    station(scenarioWith(""));
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    std::vector<long> numbers(360, 999);  // messages that no longer exist
    numbers[0] = 1;
    numbers[355] = 1;
    neighbour("Q6UVW", numbers);
    expectHandedBack(runToHandBack());
    // 350 handled; the ten past them are still listed for the next run.
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "999\r\n999\r\n999\r\n999\r\n999\r\n1\r\n999\r\n999\r\n999\r\n999\r\n")
        << dump();
}

TEST_F(Dialogue, ReverseTurnMessageCutOffIsNeverAcknowledged) {
    // The neighbour's own message arrives without its end: the link goes down in its body.
    station(R"(
bbs Q6UVW
  message SB ALL @ WW < Q6UVW $2001_Q6UVW
  title Half a message
  text First line.
  cutoffers
end
)");
    neighbour("Q6UVW", {});
    writeFile("\\BBS\\MFR\\Q6UVW.MFD", "0\r\n");
    expectHandedBack(runToHandBack());
    EXPECT_EQ(countOf(heardBy("Q6UVW"), "F>\r"), 1u) << dump();
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT").find("Half a message"), std::string::npos);
}

TEST_F(Dialogue, ReverseTurnFromANeighbourEndingLinesInCrLf) {
    station(R"(
bbs Q6UVW
  lineend crlf
  message SB ALL @ WW < Q6UVW $2001_Q6UVW
  title Net tonight
  text The traffic net meets at nine.
end
)");
    storeMessage(bulletin(1, "$1001_Q9XYZ"));
    neighbour("Q6UVW", {1});
    expectHandedBack(runToHandBack());
    EXPECT_NE(readFile("\\MSG\\MESSAGE.DAT").find("Net tonight"), std::string::npos) << dump();
    EXPECT_NE(readFile("\\MSG\\2.MSG").find("The traffic net meets at nine.\r\n"), std::string::npos)
        << readFile("\\MSG\\2.MSG");
}

// An S line of the reverse turn ends at its CR: a neighbour that sends its title and body at
// once, without waiting for the answer, has them read as the lines they are.
TEST_F(Dialogue, ReverseTurnSLineFollowedAtOnceByTheTitle) {
    for (const char* lineEnd : {"cr", "crlf"}) {
        SCOPED_TRACE(lineEnd);
        // Each neighbour's message arrives in a message base of its own.
        std::filesystem::remove(host("\\BBS\\RELAY\\BID.NUM"));
        for (const auto& file : std::filesystem::directory_iterator(host("\\MSG"))) {
            if (file.is_regular_file()) std::filesystem::remove(file.path());
        }
        station("bbs Q6UVW\n  lineend " + std::string(lineEnd) +
                "\n  sendahead\n  message SB ALL @ WW < Q6UVW $3001_Q6UVW\n  title Net tonight\n"
                "  text The traffic net meets at nine.\nend\n");
        storeMessage(bulletin(1, "$1001_Q9XYZ"));
        neighbour("Q6UVW", {1});
        expectHandedBack(runToHandBack());
        const std::string bids = readFile("\\BBS\\RELAY\\BID.NUM");
        EXPECT_NE(bids.find("$3001_Q6UVW\r\n"), std::string::npos) << bids << dump();
        EXPECT_EQ(bids.find("$3001_Q6UVWN"), std::string::npos) << bids;
        EXPECT_NE(readFile("\\MSG\\MESSAGE.DAT").find("Net tonight"), std::string::npos) << dump();
        EXPECT_NE(readFile("\\MSG\\2.MSG").find("\r\nThe traffic net meets at nine.\r\n"), std::string::npos)
            << readFile("\\MSG\\2.MSG");
    }
}

}  // namespace
}  // namespace meridian::testing
