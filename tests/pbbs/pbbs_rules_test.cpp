// The PBBS program's rules without a machine: how a command line is read, which numbers are
// taken, what a caller's S line becomes, which directory lines a listing shows and who may read
// or kill a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbbs/address_lookup.h"
#include "pbbs/caller_input.h"
#include "pbbs/commands.h"
#include "pbbs/killing.h"
#include "pbbs/listing.h"
#include "pbbs/reading.h"
#include "pbbs/sending.h"
#include "pbbs/sysop.h"
#include "store/store.h"

namespace meridian {
namespace {

TEST(PbbsCommands, LinesAndWhatTheyAre) {
    const struct {
        const char* line;
        CommandKind kind;
        std::vector<long> numbers;
        const char* error;  // part of the answer for Invalid
    } cases[] = {
        {"", CommandKind::Empty, {}, ""},
        {"h", CommandKind::Help, {}, ""},
        {"?", CommandKind::Help, {}, ""},
        {"b", CommandKind::Bye, {}, ""},
        {"Bye", CommandKind::Bye, {}, ""},
        {"i", CommandKind::Info, {}, ""},
        {"r 12", CommandKind::Read, {12}, ""},
        {"R 12 7 12", CommandKind::Read, {12, 7}, ""},
        {"R   999999 ", CommandKind::Read, {999999}, ""},
        {"R 1000000", CommandKind::Invalid, {}, "Not a message number: 1000000"},
        {"R 0", CommandKind::Invalid, {}, "Not a message number: 0"},
        {"R -1", CommandKind::Invalid, {}, "Not a message number: -1"},
        {"R +1", CommandKind::Invalid, {}, "Not a message number"},
        {"R 0x10", CommandKind::Invalid, {}, "Not a message number"},
        {"R \\MSG\\1.MSG", CommandKind::Invalid, {}, "Not a message number"},
        {"R 1 2 3 4 5 6 7 8 9 10", CommandKind::Read, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ""},
        {"R 1 2 3 4 5 6 7 8 9 10 11", CommandKind::Invalid, {}, "At most 10 numbers"},
        {"R", CommandKind::Invalid, {}, "R needs a message number"},
        {"rm", CommandKind::ReadMine, {}, ""},
        {"RM 3", CommandKind::Unknown, {}, ""},
        {"k 5 6", CommandKind::Kill, {5, 6}, ""},
        {"K 00012", CommandKind::Kill, {12}, ""},
        {"K 1234567", CommandKind::Invalid, {}, "Not a message number"},
        {"km", CommandKind::KillMine, {}, ""},
        {"S N0USR", CommandKind::Send, {}, ""},
        {"sp n0usr @ n0bbs", CommandKind::Send, {}, ""},
        {"SB ALL @ USA", CommandKind::Send, {}, ""},
        {"ST 12345 @ NTSCA", CommandKind::Send, {}, ""},
        {"S", CommandKind::Invalid, {}, "Send with S call"},
        {"SR 12", CommandKind::Unknown, {}, ""},
        {"N Ann", CommandKind::Name, {}, ""},
        {"N", CommandKind::Invalid, {}, "N needs your name"},
        {"X", CommandKind::Unknown, {}, ""},
        {"LIST", CommandKind::Unknown, {}, ""},
        {"KILL 3", CommandKind::Unknown, {}, ""},
        {"sys", CommandKind::Sysop, {}, ""},
        {"SYS 1", CommandKind::Unknown, {}, ""},
        {"SYSOP", CommandKind::Unknown, {}, ""},
    };
    for (const auto& c : cases) {
        const Command command = parseCommand(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.numbers, c.numbers) << c.line;
        EXPECT_NE(command.error.find(c.error), std::string::npos) << c.line << ": " << command.error;
    }
}

// CB: one call, as the message fields hold one; nothing else reaches the tables.
TEST(PbbsCommands, AddressLookupTakesOneCall) {
    const struct {
        const char* line;
        CommandKind kind;
        const char* call;
    } cases[] = {
        {"cb n0usr", CommandKind::AddressLookup, "N0USR"},
        {"CB  N0BBS ", CommandKind::AddressLookup, "N0BBS"},
        {"CB #NCA", CommandKind::AddressLookup, "#NCA"},
        {"CB", CommandKind::Invalid, ""},
        {"CB N0USR N0BBS", CommandKind::Invalid, ""},
        {"CB N0USR-1", CommandKind::Invalid, ""},
        {"CB N0USRXX", CommandKind::Invalid, ""},
        {"CB ..\\BBS", CommandKind::Invalid, ""},
        {"CBX", CommandKind::Unknown, ""},
    };
    for (const auto& c : cases) {
        const Command command = parseCommand(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        if (c.kind == CommandKind::AddressLookup) {
            EXPECT_EQ(command.argument, c.call) << c.line;
        }
        if (c.kind == CommandKind::Invalid) {
            EXPECT_EQ(command.error, "CB needs one call: CB N0CALL") << c.line;
        }
    }
}

// The answer to CB: the home address of a station, the full address of a BBS, or a clear "not
// found"; lines as the tables hold them, matched on the call field only.
TEST(PbbsAddressLookup, AnswersFromBothTables) {
    const std::string bbsTable = "N0BBS.#NCA.CA.USA.NA\r\nQ6UVW.CA.USA.NA\r\nN0BBSX.WA.USA\r\n";
    const std::string homeTable =
        "N0USR @ N0BBS.#NCA.CA.USA.NA\r\nN0USRX @ Q6UVW.CA.USA.NA\r\n"
        "Q6UVW @ Q6UVW.CA.USA.NA\r\nQ3RST@Q6UVW\x01.CA\r\n";
    const struct {
        const char* call;
        std::vector<std::string> answer;
    } cases[] = {
        {"N0USR", {"N0USR @ N0BBS.#NCA.CA.USA.NA"}},
        {"N0BBS", {"N0BBS.#NCA.CA.USA.NA"}},
        {"Q6UVW", {"Q6UVW @ Q6UVW.CA.USA.NA", "Q6UVW.CA.USA.NA"}},
        {"Q3RST", {"Q3RST@Q6UVW.CA"}},
        {"N0US", {"No address for N0US in this station's address tables."}},
        {"CA", {"No address for CA in this station's address tables."}},
    };
    for (const auto& c : cases) EXPECT_EQ(addressLookupAnswer(bbsTable, homeTable, c.call), c.answer) << c.call;
    EXPECT_EQ(addressLookupAnswer("", "", "N0USR"),
              std::vector<std::string>{"No address for N0USR in this station's address tables."});
}

TEST(PbbsCommands, ListForms) {
    const struct {
        const char* line;
        CommandKind kind;
        ListKind list;
        long number;
        const char* text;
    } cases[] = {
        {"L", CommandKind::List, ListKind::New, 0, ""},
        {"l 25", CommandKind::List, ListKind::FromNumber, 25, ""},
        {"LL 5", CommandKind::List, ListKind::Last, 5, ""},
        {"LL 5000", CommandKind::List, ListKind::Last, static_cast<long>(kListMaxLines), ""},
        {"LM", CommandKind::List, ListKind::Mine, 0, ""},
        {"lb", CommandKind::List, ListKind::Bulletins, 0, ""},
        {"L< n0abc", CommandKind::List, ListKind::FromCall, 0, "N0ABC"},
        {"L<N0ABC", CommandKind::List, ListKind::FromCall, 0, "N0ABC"},
        {"L > N0XYZ", CommandKind::List, ListKind::ToCall, 0, "N0XYZ"},
        {"L@ usa", CommandKind::List, ListKind::AtArea, 0, "USA"},
        {"L@ #NCA", CommandKind::List, ListKind::AtArea, 0, "#NCA"},
        {"L 0", CommandKind::Invalid, ListKind::New, 0, ""},
        {"L 1 2", CommandKind::Invalid, ListKind::New, 0, ""},
        {"LL", CommandKind::Invalid, ListKind::New, 0, ""},
        {"LL x", CommandKind::Invalid, ListKind::New, 0, ""},
        {"L<", CommandKind::Invalid, ListKind::New, 0, ""},
        {"L< N0ABCDEF", CommandKind::Invalid, ListKind::New, 0, ""},
        {"L@ ..\\X", CommandKind::Invalid, ListKind::New, 0, ""},
        {"LM 2", CommandKind::Unknown, ListKind::New, 0, ""},
    };
    for (const auto& c : cases) {
        const Command command = parseCommand(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        if (c.kind != CommandKind::List) continue;
        EXPECT_EQ(command.list.kind, c.list) << c.line;
        EXPECT_EQ(command.list.number, c.number) << c.line;
        EXPECT_EQ(command.list.text, c.text) << c.line;
    }
}

TEST(PbbsInput, CallerLinesAreCleaned) {
    const struct {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"L", "L"},
        {"cmd:cmd:L", "L"},
        {"CMD:L", "L"},
        {"\nL  ", "L"},
        {"cmd:", ""},
        {"K\x03 5\x7f", "K 5"},
        {"R\x1b[2J 1", "R[2J 1"},
        {"S N0USR\x1a", "S N0USR"},
        {"a cmd: inside", "a cmd: inside"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanCallerLine(c.raw), c.clean) << c.raw;
}

TEST(PbbsSending, CallersSLineForTheReception) {
    const struct {
        const char* line;
        const char* handed;
        bool senderDropped;
        bool bidDropped;
    } cases[] = {
        {"SP N0USR @ N0BBS", "SP N0USR @ N0BBS", false, false},
        {"S N0USR", "S N0USR", false, false},
        {"SP N0USR @ N0BBS < N0FAKE", "SP N0USR @ N0BBS", true, false},
        {"SP N0USR < N0FAKE @ N0BBS", "SP N0USR @ N0BBS", true, false},
        {"SB ALL @ WW < N0FAKE $77_W1AW", "SB ALL @ WW", true, true},
        {"SB ALL @ WW $77_W1AW < N0FAKE", "SB ALL @ WW", false, true},
        {"SB ALL<N0FAKE@WW", "SB ALL@WW", true, false},
        {"SP |AN0USR @ ~BN0BBS", "SP AN0USR @ BN0BBS", false, false},
        {"  SP   N0USR   @  N0BBS  ", "SP N0USR @ N0BBS", false, false},
    };
    for (const auto& c : cases) {
        const CallerSLine sLine = callerSLine(c.line);
        EXPECT_EQ(sLine.line, c.handed) << c.line;
        EXPECT_EQ(sLine.senderDropped, c.senderDropped) << c.line;
        EXPECT_EQ(sLine.bidDropped, c.bidDropped) << c.line;
    }
}

DirectoryEntry entry(long number, char type, const char* to, const char* at, const char* from) {
    return DirectoryEntry{number, type, 10, to, at, from, "06-01-1992", "Subject " + std::to_string(number)};
}

std::string directory(const std::vector<DirectoryEntry>& entries) {
    std::string content;
    for (const DirectoryEntry& e : entries) content += formatDirectoryLine(e) + "\r\n";
    return content;
}

TEST(PbbsListing, WhoSeesWhat) {
    const struct {
        DirectoryEntry message;
        const char* caller;
        bool atKeyboard;
        bool mayRead;
        bool mayKill;
        bool mayKillPrivileged;
    } cases[] = {
        {entry(1, 'B', "ALL", "USA", "N0BBS"), "N0CAL", false, true, false, true},
        {entry(2, 'P', "N0CAL", "", "N0ABC"), "N0CAL", false, true, true, true},
        {entry(3, 'P', "N0XYZ", "", "N0CAL"), "N0CAL", false, true, true, true},
        {entry(4, 'P', "N0XYZ", "", "N0ABC"), "N0CAL", false, false, false, true},
        {entry(4, 'P', "N0XYZ", "", "N0ABC"), "N0CAL", true, true, false, true},
        // Every type but B is personal mail: a third caller neither lists nor reads it.
        {entry(5, 'A', "N0XYZ", "", "N0ABC"), "N0CAL", false, false, false, true},
        {entry(5, 'A', "N0XYZ", "", "N0ABC"), "N0XYZ", false, true, true, true},
        {entry(5, 'A', "N0XYZ", "", "N0ABC"), "N0ABC", false, true, true, true},
        {entry(5, 'A', "N0XYZ", "", "N0ABC"), "N0CAL", true, true, false, true},
        {entry(6, 'T', "12345", "NTSCA", "N0ABC"), "N0CAL", false, false, false, true},
        {entry(6, 'T', "12345", "NTSCA", "N0ABC"), "N0ABC", false, true, true, true},
        {entry(10, 'X', "N0XYZ", "N0FAR", "N0ABC"), "N0CAL", false, false, false, true},
        {entry(11, 'B', "N0XYZ", "N0FAR", "N0ABC"), "N0CAL", false, true, false, true},
        {entry(7, 'P', "N0CALX", "", "N0ABC"), "N0CAL", false, false, false, true},
        {entry(8, 'P', "n0cal", "", "N0ABC"), "N0CAL", false, true, true, true},
        {entry(9, 'P', "", "", ""), "", false, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayRead(c.message, c.caller, c.atKeyboard), c.mayRead) << c.message.number;
        EXPECT_EQ(mayKill(c.message, c.caller, false), c.mayKill) << c.message.number;
        EXPECT_EQ(mayKill(c.message, c.caller, true), c.mayKillPrivileged) << c.message.number;
    }
    EXPECT_TRUE(privilegedCall("N0CALL", "N0CALL"));
    EXPECT_TRUE(privilegedCall("N0BOS, n0opr-3", "N0OPR"));
    EXPECT_TRUE(privilegedCall("N0BOS/N0OPR", "N0OPR"));
    EXPECT_FALSE(privilegedCall("N0OPRX", "N0OPR"));
    EXPECT_FALSE(privilegedCall("XN0OPR", "N0OPR"));
    EXPECT_FALSE(privilegedCall("", "N0OPR"));
    EXPECT_FALSE(privilegedCall("N0OPR", ""));
}

TEST(PbbsListing, Selections) {
    const std::string content = directory({
                                    entry(1, 'B', "ALL", "USA", "N0BBS"),
                                    entry(2, 'P', "N0CAL", "", "N0ABC"),
                                    entry(3, 'P', "N0XYZ", "", "N0ABC"),
                                    entry(12, 'B', "ALL", "WW", "N0CAL"),
                                    entry(7, 'A', "N0XYZ", "N0FAR", "N0ABC"),
                                }) +
        "not a directory line\r\n";
    // N0CAL lists the bulletins and its own mail; 3 (P) and 7 (A) are N0XYZ's. The operator lists all.
    const struct {
        const char* line;
        long lastListed;
        bool operatorAsks;
        std::vector<long> numbers;
    } cases[] = {
        {"L", 0, false, {12, 2, 1}},   {"L", 7, false, {12}},
        {"L", 12, false, {}},          {"L 3", 0, false, {12}},
        {"LL 2", 0, false, {12, 2}},   {"LL 1", 12, false, {12}},
        {"LM", 0, false, {2}},         {"LB", 0, false, {12, 1}},
        {"L< N0ABC", 0, false, {2}},   {"L> N0XYZ", 0, false, {}},
        {"L@ WW", 0, false, {12}},     {"L@ N0FAR", 0, false, {}},
        {"L 3", 0, true, {12, 7, 3}},  {"L< N0ABC", 0, true, {7, 3, 2}},
        {"L> N0XYZ", 0, true, {7, 3}}, {"L@ N0FAR", 0, true, {7}},
    };
    for (const auto& c : cases) {
        const Command command = parseCommand(c.line);
        ASSERT_EQ(command.kind, CommandKind::List) << c.line;
        const Listing listing = selectListing(content, command.list, "N0CAL", c.operatorAsks, c.lastListed);
        std::vector<long> numbers;
        for (const std::string& line : listing.lines) numbers.push_back(std::stol(line.substr(0, 6)));
        EXPECT_EQ(numbers, c.numbers) << c.line;
        EXPECT_EQ(listing.highestListed, c.numbers.empty() ? 0 : c.numbers.front()) << c.line;
    }
    // The operator sees personal mail of everyone.
    EXPECT_EQ(selectListing(content, ListQuery{}, "N0CALL", true, 0).lines.size(), 5u);
    // A listing is bounded; what is left over is counted.
    std::vector<DirectoryEntry> many;
    for (long n = 1; n <= 80; ++n) many.push_back(entry(n, 'B', "ALL", "WW", "N0BBS"));
    const Listing bounded = selectListing(directory(many), ListQuery{}, "N0CAL", false, 0);
    EXPECT_EQ(bounded.lines.size(), kListMaxLines);
    EXPECT_EQ(bounded.notShown, 80 - kListMaxLines);
    EXPECT_EQ(bounded.highestListed, 80);
    // Lines as stored, trailing blanks trimmed (the kill routine pads them to 80).
    const Listing padded =
        selectListing(formatDirectoryLine(entry(5, 'B', "ALL", "WW", "N0BBS")) + std::string(20, ' ') + "\r\n",
                      ListQuery{}, "N0CAL", false, 0);
    ASSERT_EQ(padded.lines.size(), 1u);
    EXPECT_EQ(padded.lines.front(), formatDirectoryLine(entry(5, 'B', "ALL", "WW", "N0BBS")));
}

TEST(PbbsReading, BidAndBody) {
    const std::string file = std::string(kHeaderRule) + "\r\n### Id: 1001_N0BBS  \r\n### To: ALL @ USA\r\n" +
        "### Fm: N0BBS\r\n### Sj: Hi.\r\n" + std::string(kHeaderRule) + "\r\n      \r\n" +
        "line one\r\nline two   \r\n \r\n";
    const std::string ownId = std::string(kHeaderRule) + "\r\n### Id: 12  \r\n";
    const struct {
        const char* bidList;
        long number;
        std::string messageFile;
        const char* bid;
    } cases[] = {
        {"1$1001_N0BBS\r\n", 1, file, "1001_N0BBS"},
        {"11$X_Y\r\n1$1001_N0BBS\r\n21$Z\r\n", 1, file, "1001_N0BBS"},
        {"", 1, file, "1001_N0BBS"},
        {"", 12, ownId, ""},
        {"12$12_N0CALL\r\n", 12, ownId, "12_N0CALL"},
        {"2$12_OLD\r\n12$12_N0CALL\r\n", 12, ownId, "12_N0CALL"},
        {"$12_X\r\nA12$Y\r\n", 12, ownId, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(messageBid(c.bidList, c.number, c.messageFile), c.bid) << c.bidList;
    EXPECT_EQ(messageBody(file), (std::vector<std::string>{"line one", "line two"}));
    EXPECT_TRUE(messageBody(ownId).empty());
    EXPECT_EQ(readerHeader(entry(3, 'P', "N0XYZ", "", "N0ABC"), ""),
              (std::vector<std::string>{"Msg# 3  Type: P  Size: 10  Date: 06-01-1992", "From: N0ABC", "To:   N0XYZ",
                                        "Subject: Subject 3"}));
}

TEST(PbbsKilling, NumbersSortedAndTheRoutinesLine) {
    const std::string content = directory({
        entry(1, 'B', "ALL", "USA", "N0BBS"),
        entry(2, 'P', "N0CAL", "", "N0ABC"),
        entry(12, 'B', "ALL", "WW", "N0CAL"),
    });
    const KillSorting sorting = sortKillNumbers(content, {12, 1, 2, 99}, "N0CAL", false);
    EXPECT_EQ(sorting.allowed, (std::vector<long>{12, 2}));
    EXPECT_EQ(sorting.refused, (std::vector<long>{1}));
    EXPECT_EQ(sorting.missing, (std::vector<long>{99}));
    EXPECT_EQ(sortKillNumbers(content, {1, 2}, "N0CALL", true).allowed, (std::vector<long>{1, 2}));
    EXPECT_EQ(killCommandLine({12, 2}), "K 12 2 ");
}

TEST(PbbsSysop, PasswordFile) {
    const struct {
        std::optional<std::string> file;
        std::string password;  // "" when the file gives none
    } cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"\r\n", ""},
        {"Tr1x-Q9zPw\r\n", "Tr1x-Q9zPw"},
        {"  Tr1x-Q9zPw  \r\nsecond line\r\n", "Tr1x-Q9zPw"},
        {"Tr1x-Q9zPw", "Tr1x-Q9zPw"},
        {"abcdefgh\n", "abcdefgh"},
        {"abcdefg\r\n", ""},      // shorter than eight
        {"Tr1x Q9zPw\r\n", ""},   // a blank inside
        {"Tr1x\tQ9zPw\r\n", ""},  // a control byte
        {std::string(255, 'p'), std::string(255, 'p')},
        {std::string(256, 'p'), ""},
    };
    for (const auto& c : cases) {
        const SysopPassword password = parseSysopPassword(c.file);
        EXPECT_EQ(password.text, c.password) << c.file.value_or("(no file)");
        EXPECT_EQ(password.problem.empty(), !c.password.empty()) << c.file.value_or("(no file)");
    }
}

TEST(PbbsSysop, PositionsAndAnswers) {
    // Each draw picks among the positions not taken yet.
    std::vector<std::uint32_t> draws = {3, 0, 7, 1, 2};
    std::size_t next = 0;
    const auto scripted = [&](std::uint32_t bound) { return draws[next++] % bound; };
    EXPECT_EQ(challengePositions(10, scripted), (std::vector<std::size_t>{4, 1, 10, 3, 6}));
    EXPECT_EQ(expectedAnswer("Tr1x-Q9zPw", {4, 1, 10, 3, 6}), "xTw1Q");
    // Five different positions, each within the password, even when every draw is the last one.
    const auto last = [](std::uint32_t bound) { return bound - 1; };
    EXPECT_EQ(challengePositions(8, last), (std::vector<std::size_t>{8, 7, 6, 5, 4}));

    const struct {
        const char* answer;
        bool right;
    } cases[] = {
        {"xTw1Q", true},   {"  xTw1Q ", true}, {"xTw1q", false},     {"XTw1Q", false},      {"xTw1", false},
        {"xTw1QQ", false}, {"", false},        {"x T w 1 Q", false}, {"Tr1x-Q9zPw", false},
    };
    for (const auto& c : cases) EXPECT_EQ(answerMatches(c.answer, "xTw1Q"), c.right) << c.answer;
    EXPECT_FALSE(answerMatches("", ""));
}

}  // namespace
}  // namespace meridian
