// Capture to disk and the names a transfer may use: the capture file's bytes (a line feed, then
// each line's text), the disconnect that closes it, names refused before anything is written,
// the binary-name rule in any case, and the switch back to converse mode that always ends.
#include <gtest/gtest.h>

#include "console/station.h"
#include "transfer/transfer_station.h"

namespace meridian::testing {
namespace {

TEST(TextCapture, WritesALineFeedBeforeEachLineAndClosesAtTheDisconnect) {
    TransferStation station(
        "station N0TXT\n  wait GO\n  send A\n  send B\n  send Third line here\n  pause 3\n  disconnect\nend\n",
        "\\MERIDIAN\\CAPT.TXT");
    station.connectTo("N0TXT");
    station.keyAt(22, keys::extended(keys::kPgDn));
    station.typeAt(25, "GO\r");
    station.runFor(60);
    EXPECT_EQ(station.read("MERIDIAN/CAPT.TXT"), "\nA\nB\nThird line here");
    EXPECT_EQ(station.block.linkUp, 0);
    EXPECT_FALSE(station.machine.screen().shows("Open: "));
    EXPECT_TRUE(station.machine.screen().shows("TERMINAL MODE ====== ALT H for HELP"));
}

struct CaptureCase {
    const char* name;
    const char* sent;      // the station's script lines after "wait GO"
    const char* captured;  // the capture file afterwards
};

class CaptureTable : public ::testing::TestWithParam<CaptureCase> {};

// What the connected station sends is what the file holds, whatever the console's line tests
// make of a line for the screen.
TEST_P(CaptureTable, TheFileHoldsTheLinesAsReceived) {
    const CaptureCase& c = GetParam();
    TransferStation station(std::string("station N0TXT\n  wait GO\n") + c.sent + "end\n", "\\MERIDIAN\\CAPT.TXT");
    station.connectTo("N0TXT");
    station.keyAt(22, keys::extended(keys::kPgDn));
    station.typeAt(25, "GO\r");
    station.keyAt(50, keys::extended(keys::kPgDn));
    station.runFor(60);
    EXPECT_EQ(station.read("MERIDIAN/CAPT.TXT"), c.captured);
}

INSTANTIATE_TEST_SUITE_P(Lines, CaptureTable,
                         ::testing::Values(CaptureCase{"plainLines", "  send A\n  send B\n", "\nA\nB"},
                                           CaptureCase{"promptTextInTheMiddle",
                                                       "  send Type cmd: at the prompt\n  send B\n",
                                                       "\nType cmd: at the prompt\nB"},
                                           CaptureCase{"promptTextAlone", "  send cmd:\n  send B\n", "\ncmd:\nB"},
                                           CaptureCase{"promptTextInCapitals", "  send CMD:LIST\n", "\nCMD:LIST"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The first PgDn opens (row 20 shows the file and the count), the second closes.
TEST(TextCapture, PgDnOpensAndClosesWithTheBarAndTheCount) {
    TransferStation station("station N0TXT\n  wait GO\n  send Hello world\nend\n", "\\MERIDIAN\\CAPT.TXT");
    ScreenWatch bar(station.machine, "Open: \\MERIDIAN\\CAPT.TXT | pg.dn. to close file:");
    ScreenWatch count(station.machine, "        11 Bytes.");
    station.machine.attach("BAR", bar);
    station.machine.attach("COUNT", count);
    station.connectTo("N0TXT");
    station.keyAt(22, keys::extended(keys::kPgDn));
    station.typeAt(25, "GO\r");
    station.keyAt(40, keys::extended(keys::kPgDn));
    station.runFor(60);
    EXPECT_TRUE(bar.seenAt.has_value());
    EXPECT_TRUE(count.seenAt.has_value());
    EXPECT_EQ(station.read("MERIDIAN/CAPT.TXT"), "\nHello world");
    EXPECT_FALSE(station.machine.screen().shows("Open: "));
    EXPECT_EQ(station.block.linkUp, 1);
}

// A capture name that would replace one of the station's files is refused at PgDn: the file
// stays as it was and nothing is opened.
TEST(TextCapture, ANameOfTheStationsOwnFilesIsRefused) {
    TransferStation station("", "\\MSG\\MESSAGE.DAT");
    station.writeBytes("MSG/MESSAGE.DAT", "the directory\r\n");
    station.keyAt(10, LoopStation::f(3));
    station.keyAt(20, keys::extended(keys::kPgDn));
    station.runFor(30);
    EXPECT_EQ(station.read("MSG/MESSAGE.DAT"), "the directory\r\n");
    EXPECT_TRUE(station.machine.screen().shows("Capture file refused")) << station.machine.screen().text();
}

// F1: an empty answer gives JUNK.TXT, a refused one keeps the name there was.
TEST(CaptureName, F1SetsTheNameAndRefusesTheStationsFiles) {
    TransferStation station("station N0TXT\n  wait GO\n  send Hi\nend\n", "\\MERIDIAN\\FIRST.TXT");
    station.keyAt(10, LoopStation::f(3));
    station.keyAt(12, LoopStation::f(1));
    station.typeAt(13, "\\MERIDIAN\\PBBS.CNF\r");
    station.keyAt(20, LoopStation::f(1));
    station.typeAt(21, "\r");
    station.typeAt(30, "C N0TXT\r");
    station.keyAt(40, keys::extended(keys::kPgDn));
    station.typeAt(42, "GO\r");
    const std::string cnf = station.read("MERIDIAN/PBBS.CNF");
    station.runFor(60);
    EXPECT_EQ(station.read("MERIDIAN/PBBS.CNF"), cnf);
    EXPECT_EQ(station.read("MERIDIAN/JUNK.TXT"), "\nHi");
}

TEST(TransferNames, BinaryNamesInAnyCase) {
    for (const char* name : {"FILE.ZIP", "file.zip", "Prog.Exe", "TOOL.COM", "x.arc", "\\MERIDIAN\\ARCHIVE.TXT"}) {
        EXPECT_TRUE(isBinaryName(name)) << name;
    }
    for (const char* name : {"FILE.TXT", "ZIP", "COMMENTS.TXT", "\\MERIDIAN\\JUNK.TXT"}) {
        EXPECT_FALSE(isBinaryName(name)) << name;
    }
}

struct NameCase {
    const char* name;
    bool refusedForWriting;
    bool refusedForReading;
};

class TransferNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(TransferNameTable, RefusedOrTaken) {
    RootHolder root;
    std::filesystem::create_directories(root.path / "MERIDIAN");
    std::filesystem::create_directories(root.path / "MSG");
    DosDrive drive(root.path);
    drive.changeDirectory("\\MERIDIAN");
    const NameCase& c = GetParam();
    const std::optional<std::string> write = refusedWriteName(drive, c.name);
    const std::optional<std::string> read = refusedReadName(drive, c.name);
    EXPECT_EQ(write.has_value(), c.refusedForWriting) << c.name << ": " << write.value_or("");
    EXPECT_EQ(read.has_value(), c.refusedForReading) << c.name << ": " << read.value_or("");
    if (write) {
        EXPECT_FALSE(write->empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, TransferNameTable,
    ::testing::Values(
        NameCase{"\\MERIDIAN\\JUNK.TXT", false, false}, NameCase{"DOWN.ZIP", false, false},
        NameCase{"\\BBS\\HOME\\FILE.TXT", false, false}, NameCase{"\\MSG\\MESSAGE.DAT", true, false},
        NameCase{"\\msg\\12.msg", true, false}, NameCase{"\\BBS\\RELAY\\X.TXT", true, false},
        NameCase{"\\BBS\\MFR\\MAIL", true, false}, NameCase{"PBBS.CNF", true, false},
        NameCase{"\\MERIDIAN\\comport.set", true, false}, NameCase{"RELAY.BBS", true, false},
        // Every file the programs read from \MERIDIAN, and the programs they run there.
        NameCase{"LOGO.TXT", true, false}, NameCase{"INFO.TXT", true, false},
        NameCase{"\\MERIDIAN\\pbbs.set", true, false}, NameCase{"SYSOP.PWD", true, false},
        NameCase{"TNCBANNR.SET", true, false}, NameCase{"STATION.LOG", true, false}, NameCase{"WHAT.NEW", true, false},
        NameCase{"EDITOR.EXE", true, false}, NameCase{"\\MERIDIAN\\list.bat", true, false},
        NameCase{"READ", true, false}, NameCase{"RN.COM", true, false}, NameCase{"EDITOR.TXT", false, false},
        NameCase{"READ.ME", false, false}, NameCase{"\\BBS\\HOME\\EDITOR.EXE", false, false},
        NameCase{"\\BBS\\HOME\\INFO.TXT", false, false}, NameCase{"..\\MSG\\MESSAGE.DAT", true, true},
        NameCase{"..\\..\\etc\\passwd", true, true}, NameCase{"a/../../x", true, true}, NameCase{"CON", true, true},
        NameCase{"nul.txt", true, true}, NameCase{"COM1", true, true}, NameCase{"LPT2.ZIP", true, true},
        NameCase{"BAD:NAME", true, true}, NameCase{"BAD|NAME", true, true}, NameCase{"\\MSG", true, true},
        NameCase{"", true, true},
        NameCase{
            "\\MERIDIAN\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA.TXT",
            true, true}));

TEST(TransferNames, FiguresWithCommas) {
    EXPECT_EQ(usingCommas(0, 10), "         0");
    EXPECT_EQ(usingCommas(1234567, 10), " 1,234,567");
    EXPECT_EQ(usingCommas(999, 0), "999");
    EXPECT_EQ(usingCommas(1000, 0), "1,000");
}

// A TNC that never answers "CR ": five tries, then the console says so and goes on; a key
// ends the tries at once.
TEST(ConverseSwitch, GivesUpAfterFiveTriesOrAtAKey) {
    for (const bool key : {false, true}) {
        Station s;
        s.prepare();
        FakeTnc silent(FakeTnc::Behaviour::Silent);
        s.machine.detach("COM1");
        s.machine.attach("COM1", silent);
        Console console(s.machine, s.block);
        s.machine.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
        s.block.abortFlag = 1;
        s.block.linkUp = 1;
        if (key) s.machine.pressKeyAt(s.machine.nowMicros() + 5 * 1'000'000, "\r");
        const sim::Micros before = s.machine.nowMicros();
        switchToConverse(console, false);
        const double seconds = static_cast<double>(s.machine.nowMicros() - before) / 1e6;
        std::size_t tries = 0;
        for (const std::string& line : silent.lines) tries += line.find("\x03\x03\x03") != std::string::npos ? 1 : 0;
        if (key) {
            EXPECT_EQ(tries, 1u);
            EXPECT_TRUE(s.machine.screen().shows("ended by a key"));
        } else {
            EXPECT_EQ(tries, 5u);
            EXPECT_LT(seconds, 70);
            EXPECT_TRUE(s.machine.screen().shows("No answer from the TNC after 5 tries"));
        }
        EXPECT_EQ(s.block.abortFlag, 0);
        for (const std::string& line : silent.lines) EXPECT_NE(line, "CONVERS");
    }
}

}  // namespace
}  // namespace meridian::testing
