// Bad input against RELAY: neighbours that send garbage, a line that never ends, NUL bytes, a
// flood of S lines in the reverse turn, an answer of 100 KB; connect scripts with empty or
// over-long lines; a list naming messages that are gone. Whatever comes, RELAY takes an abort
// path, loses nothing, keeps what it holds bounded, and hands back to MERIDIAN in bounded
// simulated time.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "relay_station.h"
#include "store/store_logs.h"

namespace meridian::testing {
namespace {

// Longest a whole run against one bad neighbour may take on the simulated clock.
constexpr Micros kMostRunMicros = Micros{20} * 60 * 1'000'000;
// Most that the station's logs and statistics may grow by in such a run.
constexpr std::uintmax_t kMostLogBytes = 64 * 1024;

StoredMessage bulletinOne() {
    return {1, 'B', "ALL", "WW", "Q5LMN", "Bulletin one", "$1001_Q9XYZ", {"Line one.", "Line two."}};
}

std::size_t linesIn(const std::string& text) {
    return countOf(text, "\r\n");
}

std::uintmax_t bytesUnder(const std::filesystem::path& dir) {
    std::uintmax_t total = 0;
    if (!std::filesystem::exists(dir)) return 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

class BadInputRun : public RelayStation {
protected:
    // Runs RELAY and checks what holds whatever the neighbour did: the hand-back in bounded
    // time, the offered bulletin either delivered whole (its list entry gone, the neighbour
    // stored it) or still listed and in the store, no "F>" for a reverse-turn message that was
    // not stored, and nothing grown without bound.
    void runAndExpectSound() {
        const std::size_t storedBefore = linesIn(readFile("\\MSG\\MESSAGE.DAT"));
        const Micros began = machine_.clockMicros();
        expectHandedBack(runToHandBack());
        const Micros took = machine_.clockMicros() - began;
        EXPECT_LE(took, kMostRunMicros) << "RELAY took " << took / 1'000'000 << " s\n" << screenEnd();

        const bool delivered = countOf(air_->transcript().render(), "stored message $1001_Q9XYZ") == 1;
        EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
        if (!delivered) {
            ASSERT_TRUE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << screenEnd();
            EXPECT_EQ(readFile("\\BBS\\MFR\\Q6UVW.MFD"), "1\r\n");
        }
        EXPECT_EQ(countOf(readFile(forwardpath::sentLog(machine_.dateText())), "Bulletin one"), delivered ? 1U : 0U);

        const std::size_t storedFromNeighbour = linesIn(readFile("\\MSG\\MESSAGE.DAT")) - storedBefore;
        EXPECT_LE(countOf(heardBy("Q6UVW"), "F>\r"), 1 + storedFromNeighbour) << screenEnd();

        EXPECT_LE(block_.commandLine.size(), kMaxLineLength);
        EXPECT_LE(bytesUnder(host("\\BBS\\LOG")) + bytesUnder(host("\\BBS\\STATS")), kMostLogBytes);
    }

    // The screen's last lines: what RELAY said about the end.
    std::string screenEnd() const {
        const std::string text = machine_.screen().text();
        return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
    }
};

// A neighbour gone wrong, in the scenario's words, and whether the bulletin still gets through
// (nullopt: either way, as long as it is sound).
struct NeighbourCase {
    const char* name;
    const char* rules;
    std::optional<bool> delivered;
};

class BadNeighbour : public BadInputRun, public ::testing::WithParamInterface<NeighbourCase> {};

TEST_P(BadNeighbour, HandsBackWithNothingLost) {
    const NeighbourCase& c = GetParam();
    station(std::string("set radiobaud 9600\nbbs Q6UVW\n") + c.rules + "\nend\n");
    storeMessage(bulletinOne());
    neighbour("Q6UVW", {1});
    runAndExpectSound();
    if (c.delivered) {
        EXPECT_EQ(countOf(air_->transcript().render(), "stored message $1001_Q9XYZ"), *c.delivered ? 1U : 0U)
            << screenEnd();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, BadNeighbour,
    ::testing::Values(NeighbourCase{"GarbageAtTheConnect", "flood connect 300000 3000", std::nullopt},
                      NeighbourCase{"EndlessLineAtTheConnect", "flood connect 2000000 text X", false},
                      NeighbourCase{"NulBytesAtTheConnect", "flood connect 100000 hex 00", false},
                      NeighbourCase{"GreetingWithoutEnd", "flood connect 2000000 text \"[XX-1.0-H$]\\r>\\r\"", false},
                      NeighbourCase{"GarbageAsTheAnswer", "flood answer 300000 3000", false},
                      NeighbourCase{"EndlessLineAsTheAnswer", "flood answer 2000000 text X", false},
                      NeighbourCase{"NulBytesAsTheAnswer", "flood answer 100000 hex 00", false},
                      NeighbourCase{"AnswerOf100KbOfLines", "flood answer 102400 text \"THIS IS NOT AN ANSWER\\r\"",
                                    false},
                      NeighbourCase{"AnswerOf100KbWithoutALineEnd", "flood answer 102400 text \"OK\"", false},
                      NeighbourCase{"GarbageInTheReverseTurn", "flood reverse 300000 3000", true},
                      NeighbourCase{"EndlessLineInTheReverseTurn", "flood reverse 2000000 text Y", true},
                      NeighbourCase{"NulBytesInTheReverseTurn", "flood reverse 100000 hex 00", true},
                      NeighbourCase{"FloodOfSLinesInTheReverseTurn",
                                    "flood reverse 200000 text \"SB ALL @ WW < Q6UVW $5_Q6UVW\\r\"", true}),
    [](const ::testing::TestParamInfo<NeighbourCase>& param) { return std::string(param.param.name); });

// A connect script as an operator may leave it, and whether the bulletin gets through.
struct ScriptCase {
    const char* name;
    std::vector<std::string> lines;
    bool delivered;
};

class BadScript : public BadInputRun, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(BadScript, HandsBackWithNothingLost) {
    const ScriptCase& c = GetParam();
    station("set radiobaud 9600\nbbs Q6UVW\nend\n");
    storeMessage(bulletinOne());
    listFor("Q6UVW", {1});
    scriptFor("Q6UVW", c.lines);
    runAndExpectSound();
    EXPECT_EQ(countOf(air_->transcript().render(), "stored message $1001_Q9XYZ"), c.delivered ? 1U : 0U)
        << screenEnd() << sentToTnc1();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScript,
    ::testing::Values(ScriptCase{"Empty", {}, false}, ScriptCase{"OnlyEmptyLines", {"", "", ""}, false},
                      ScriptCase{"EmptyLinesAroundTheConnect", {"", "C Q6UVW", "", ""}, true},
                      ScriptCase{"OverlongLine", {"C Q6UVW " + std::string(5000, 'V')}, false},
                      ScriptCase{"OverlongLineBeforeTheConnect", {std::string(5000, 'V'), "C Q6UVW"}, false}),
    [](const ::testing::TestParamInfo<ScriptCase>& param) { return std::string(param.param.name); });

using BadList = BadInputRun;

TEST_F(BadList, NumbersOfMessagesThatNoLongerExistAndNoNumbersArePassedOver) {
    station("set radiobaud 9600\nbbs Q6UVW\nend\n");
    storeMessage(bulletinOne());
    StoredMessage second = bulletinOne();
    second.number = 3;
    second.subject = "Bulletin three";
    second.bid = "$1003_Q9XYZ";
    storeMessage(second);
    // 2 was never stored, 4 is in the directory without its file, 5 has a file and no directory line.
    StoredMessage fileless = second;
    fileless.number = 4;
    fileless.bid = "$1004_Q9XYZ";
    storeMessage(fileless);
    std::filesystem::remove(host("\\MSG\\4.MSG"));
    writeFile("\\MSG\\5.MSG", "a message file nothing refers to\r\n");
    // And entries that are no numbers at all. The list is read from the end.
    scriptFor("Q6UVW", {"C Q6UVW"});
    writeFile("\\BBS\\MFR\\Q6UVW.MFD",
              std::string("0\r\n99999999\r\n1\r\nabc\r\n-3\r\n2\r\n") + std::string("\0\x01\r\n", 4) +
                  "999999999999999999999999\r\n3\r\n4\r\n5\r\n");
    runAndExpectSound();
    const std::string heard = heardBy("Q6UVW");
    EXPECT_EQ(countOf(heard, "SB ALL @ WW < Q5LMN $1001_Q9XYZ\r"), 1U) << screenEnd();
    EXPECT_EQ(countOf(heard, "SB ALL @ WW < Q5LMN $1003_Q9XYZ\r"), 1U) << screenEnd();
    EXPECT_EQ(countOf(heard, "$1004_Q9XYZ"), 0U);
    EXPECT_EQ(countOf(air_->transcript().render(), "stored message "), 2U);
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD")) << readFile("\\BBS\\MFR\\Q6UVW.MFD");
}

}  // namespace
}  // namespace meridian::testing
