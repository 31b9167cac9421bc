// Tests of the station's DOS command interpreter: the DIR listing read back the way the
// routines read it, COPY joins and copies, DEL, the operator's small commands, and programs
// started by name.
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "host_files.h"
#include "platform/errors.h"
#include "platform/sim/sim_machine.h"

namespace fs = std::filesystem;

namespace meridian {
namespace {

// A simulated machine over a fresh drive with the station's directories.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/meridian-shell-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = fs::canonical(name);
        for (const char* directory :
             {"MERIDIAN", "MSG", "BBS/MFR", "BBS/RELAY", "BBS/DATABASE", "BBS/FILES", "BBS/STATS"}) {
            fs::create_directories(root_ / directory);
        }
        machine_ = std::make_unique<sim::SimMachine>(root_, LocalTime{2026, 12, 22, 15, 4, 0, 0});
    }
    void TearDown() override {
        machine_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void writeHost(const fs::path& relative, std::string_view content) { writeHostFile(root_ / relative, content); }
    std::string readHost(const fs::path& relative) { return readHostFile(root_ / relative); }
    // The lines of a text file, as a routine reads them.
    std::vector<std::string> linesOf(std::string_view dosPath) {
        std::vector<std::string> lines;
        DosFile file = machine_->drive().open(dosPath, FileMode::Input);
        while (!file.eof()) lines.push_back(file.readLine());
        return lines;
    }
    int run(std::string_view line) { return runDosCommand(*machine_, line); }
    void cd(std::string_view directory) { machine_->drive().changeDirectory(directory); }

    fs::path root_;
    std::unique_ptr<sim::SimMachine> machine_;
};

TEST_F(ShellTest, ListingLinesHaveTheDosLayout) {
    writeHost("MSG/message.dat", std::string(1234, 'x'));
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 22;
    local.tm_hour = 15;
    local.tm_min = 4;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    fs::last_write_time(root_ / "MSG/message.dat", std::chrono::file_clock::from_sys(when));
    fs::last_write_time(root_ / "MSG", std::chrono::file_clock::from_sys(when));

    const std::string listing = dosDirectoryListing(machine_->drive(), "\\msg");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(listing.substr(start, end - start));
    }
    EXPECT_EQ(start, listing.size());  // every line ends in CR LF
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " Volume in drive C is MERIDIAN");
    EXPECT_EQ(lines[1], " Directory of C:\\MSG");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], ".            <DIR>    12-22-26  3:04p");
    EXPECT_EQ(lines[4].substr(0, 18), "..           <DIR>");
    EXPECT_EQ(lines[5], "MESSAGE  DAT     1234 12-22-26  3:04p");
    EXPECT_EQ(lines[6].substr(0, 17), "       3 File(s) ");
    EXPECT_NE(lines[6].find(" bytes free"), std::string::npos);
}

// \BBS\MFR\DIR as RELAY and the forwarding-file dialogue read it: lines with "MFD", the first
// six characters trimmed are a neighbour's callsign.
TEST_F(ShellTest, ListingIntoAFileGivesTheNeighboursLists) {
    writeHost("BBS/MFR/N0CALL.MFD", "12\r\n");
    writeHost("BBS/MFR/w1aw.mfd", "13\r\n");
    writeHost("BBS/MFR/MAIL", "YES\r\n");
    writeHost("BBS/MFR/N0CALL.CON", "C N0CALL\r\n");
    cd("\\BBS\\MFR");
    ASSERT_EQ(run("DIR>DIR"), 0);

    std::vector<std::string> calls;
    bool listsItself = false, hasVolume = false, hasDirectory = false, hasTotal = false;
    for (const std::string& line : linesOf("\\BBS\\MFR\\DIR")) {
        if (line.find("MFD") != std::string::npos) {
            std::string call = line.substr(0, 6);
            call.erase(call.find_last_not_of(' ') + 1);
            calls.push_back(call);
        }
        listsItself |= line.rfind("DIR          ", 0) == 0;
        hasVolume |= line.find("Vol") != std::string::npos;
        hasDirectory |= line.find("Direc") != std::string::npos;
        hasTotal |= line.find("File(s)") != std::string::npos;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"N0CALL", "W1AW"}));
    EXPECT_TRUE(listsItself);  // the listing file exists before DIR runs, as in DOS
    EXPECT_TRUE(hasVolume && hasDirectory && hasTotal);
    EXPECT_TRUE(machine_->screen().text().find("File(s)") == std::string::npos);  // not on screen
}

// \BBS\DIR as the message copier reads it: skip "Vol", ".", "Direc", "File" lines, first eight
// characters, directories marked "<DIR>".
TEST_F(ShellTest, ListingIntoAFileGivesTheFileDirectories) {
    writeHost("BBS/README.TXT", "hello");
    cd("\\BBS");
    ASSERT_EQ(run("DIR > DIR"), 0);
    std::vector<std::string> directories, files;
    for (const std::string& line : linesOf("\\BBS\\DIR")) {
        if (line.empty()) continue;
        bool skipped = false;
        for (const char* word : {"Vol", ".", "Direc", "File"}) skipped |= line.find(word) != std::string::npos;
        if (skipped) continue;
        std::string name = line.substr(0, 8);
        name.erase(name.find_last_not_of(' ') + 1);
        (line.find("<DIR>") != std::string::npos ? directories : files).push_back(name);
    }
    EXPECT_EQ(directories, (std::vector<std::string>{"DATABASE", "FILES", "MFR", "RELAY", "STATS"}));
    EXPECT_EQ(files, (std::vector<std::string>{"DIR", "README"}));
}

// \MSG\DIR as the message search reads it: lines with "MSG" but not "\MSG"; the file name is
// columns 1-8 trimmed, ".", columns 10-12.
TEST_F(ShellTest, ListingIntoAFileGivesTheMessageFileNames) {
    for (const char* name : {"1.MSG", "22.MSG", "12345.msg", "MESSAGE.DAT"}) writeHost(fs::path("MSG") / name, "x");
    cd("\\MSG");
    ASSERT_EQ(run("DIR>DIR"), 0);
    std::vector<std::string> names;
    for (const std::string& line : linesOf("\\MSG\\DIR")) {
        if (line.find("\\MSG") != std::string::npos || line.find("MSG") == std::string::npos) continue;
        std::string base = line.substr(0, 8);
        base.erase(base.find_last_not_of(' ') + 1);
        names.push_back(base + "." + line.substr(9, 3));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"1.MSG", "12345.MSG", "22.MSG"}));
    for (const std::string& name : names) EXPECT_TRUE(machine_->drive().exists(name));
}

TEST_F(ShellTest, DirShowsOnTheScreenAndReportsNothingFound) {
    writeHost("MSG/1.MSG", "x");
    EXPECT_EQ(run("DIR \\MSG\\*.MSG"), 0);
    EXPECT_TRUE(machine_->screen().shows(" Directory of C:\\MSG"));
    EXPECT_TRUE(machine_->screen().shows("1        MSG"));
    EXPECT_FALSE(machine_->screen().shows("<DIR>"));  // no dot entries for *.MSG
    EXPECT_EQ(run("DIR \\MSG\\*.ARC"), 1);
    EXPECT_TRUE(machine_->screen().shows("File not found"));
    EXPECT_EQ(run("DIR \\NONE\\*.*"), 1);
    EXPECT_TRUE(machine_->screen().shows("Path not found"));
}

TEST_F(ShellTest, CopyJoinsFilesByteForByte) {
    struct Case {
        const char* command;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"COPY A.TXT+B.TXT C.TXT", "C.TXT", "a\r\nb-no-end"},
        {"copy a.txt + b.txt d.txt", "D.TXT", "a\r\nb-no-end"},
        {"COPY B.TXT+A.TXT+NONE.TXT E.TXT", "E.TXT", "b-no-enda\r\n"},  // a missing part is left out
        {"COPY *.MSG 12-22-MS.ARC", "12-22-MS.ARC", "one\r\nten\r\ntwo\r\n"},
        {"COPY 1.MSG COPY1.MSG", "COPY1.MSG", "one\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        cd("\\MERIDIAN");
        for (const auto& entry : fs::directory_iterator(root_ / "MERIDIAN")) fs::remove(entry.path());
        writeHost("MERIDIAN/A.TXT", "a\r\n");
        writeHost("MERIDIAN/B.TXT", "b-no-end");
        writeHost("MERIDIAN/1.MSG", "one\r\n");
        writeHost("MERIDIAN/2.MSG", "two\r\n");
        writeHost("MERIDIAN/10.MSG", "ten\r\n");
        EXPECT_EQ(run(c.command), 0);
        EXPECT_EQ(readHost(fs::path("MERIDIAN") / c.target), c.expected);
        EXPECT_TRUE(machine_->screen().shows("1 File(s) copied"));
    }
}

TEST_F(ShellTest, CopyIntoDirectoriesOverFilesAndOntoItself) {
    writeHost("MSG/message.dat", "directory\r\n");
    writeHost("MSG/MESSAGE.FWD", "old\r\n");
    cd("\\MSG");
    EXPECT_EQ(run("COPY MESSAGE.DAT MESSAGE.FWD"), 0);
    EXPECT_EQ(readHost("MSG/MESSAGE.FWD"), "directory\r\n");

    EXPECT_EQ(run("COPY \\MSG\\MESSAGE.DAT \\BBS\\FILES"), 0);  // into a directory
    EXPECT_EQ(readHost("BBS/FILES/MESSAGE.DAT"), "directory\r\n");

    EXPECT_EQ(run("COPY MESSAGE.DAT message.dat"), 1);
    EXPECT_TRUE(machine_->screen().shows("File cannot be copied onto itself"));
    EXPECT_EQ(readHost("MSG/message.dat"), "directory\r\n");

    EXPECT_EQ(run("COPY MESSAGE.DAT+MESSAGE.FWD"), 0);  // joined into the first
    EXPECT_EQ(readHost("MSG/message.dat"), "directory\r\ndirectory\r\n");

    EXPECT_EQ(run("COPY *.FWD *.BAK"), 0);  // one copy each, named by the template
    EXPECT_EQ(readHost("MSG/MESSAGE.BAK"), "directory\r\n");

    writeHost("BBS/RELAY/1.BAK", "1");
    writeHost("BBS/RELAY/2.BAK", "2");
    cd("\\BBS\\RELAY");
    EXPECT_EQ(run("COPY *.BAK 2.BAK"), 0);  // the target among the sources is not joined twice
    EXPECT_EQ(readHost("BBS/RELAY/2.BAK"), "1");

    EXPECT_EQ(run("COPY NONE.TXT X.TXT"), 1);
    EXPECT_TRUE(machine_->screen().shows("File not found"));
    EXPECT_TRUE(machine_->screen().shows("0 File(s) copied"));
    EXPECT_FALSE(machine_->drive().exists("X.TXT"));
    EXPECT_EQ(run("COPY"), 1);
}

TEST_F(ShellTest, PathsStayOnTheDrive) {
    cd("\\MERIDIAN");
    EXPECT_EQ(run("COPY ..\\..\\..\\etc\\passwd STOLEN.TXT"), 1);
    EXPECT_EQ(run("TYPE /etc/passwd"), 1);
    EXPECT_FALSE(machine_->drive().exists("STOLEN.TXT"));
    EXPECT_EQ(run("DIR>..\\..\\..\\tmp\\OUT.TXT"), 1);  // the root's TMP (missing), not the host's /tmp
    EXPECT_TRUE(fs::exists(root_ / "TMP") == false);
    EXPECT_TRUE(machine_->screen().shows("Path not found"));
}

TEST_F(ShellTest, DeleteByPattern) {
    for (const char* name : {"1.MSG", "2.msg", "KEEP.TXT"}) writeHost(fs::path("BBS/DATABASE") / name, "x");
    cd("\\BBS\\DATABASE");
    EXPECT_EQ(run("DEL *.MSG"), 0);
    EXPECT_FALSE(fs::exists(root_ / "BBS/DATABASE/1.MSG"));
    EXPECT_FALSE(fs::exists(root_ / "BBS/DATABASE/2.msg"));
    EXPECT_TRUE(fs::exists(root_ / "BBS/DATABASE/KEEP.TXT"));
    EXPECT_EQ(run("DEL *.MSG"), 1);
    EXPECT_TRUE(machine_->screen().shows("File not found"));
    EXPECT_EQ(run("ERASE keep.txt"), 0);
    EXPECT_FALSE(fs::exists(root_ / "BBS/DATABASE/KEEP.TXT"));

    writeHost("BBS/STATS/12-22.STS", "x");
    EXPECT_EQ(run("DEL \\BBS\\STATS"), 0);  // a directory: every file in it
    EXPECT_TRUE(fs::is_empty(root_ / "BBS/STATS"));
    EXPECT_TRUE(fs::is_directory(root_ / "BBS/STATS"));
}

TEST_F(ShellTest, OperatorCommands) {
    EXPECT_EQ(run("MD \\BBS\\NEW"), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "BBS/NEW"));
    EXPECT_EQ(run("MD \\BBS\\NEW"), 1);
    EXPECT_TRUE(machine_->screen().shows("Unable to create directory"));
    EXPECT_EQ(run("CD\\BBS\\NEW"), 0);
    EXPECT_EQ(machine_->drive().currentDirectory(), "\\BBS\\NEW");
    EXPECT_EQ(run("CD.."), 0);
    EXPECT_EQ(machine_->drive().currentDirectory(), "\\BBS");
    EXPECT_EQ(run("CD \\NONE"), 1);
    EXPECT_TRUE(machine_->screen().shows("Invalid directory"));
    EXPECT_EQ(run("RD NEW"), 0);
    EXPECT_FALSE(fs::exists(root_ / "BBS/NEW"));
    EXPECT_EQ(run("RD MFR\\..\\STATS\\..\\NONE"), 1);

    writeHost("BBS/RELAY.BBS", "N0CALL\r\nW1AW\r\n");
    EXPECT_EQ(run("TYPE RELAY.BBS"), 0);
    EXPECT_TRUE(machine_->screen().shows("W1AW"));
    EXPECT_EQ(run("TYPE RELAY.BBS >RELAY.TXT"), 0);
    EXPECT_EQ(readHost("BBS/RELAY.TXT"), "N0CALL\r\nW1AW\r\n");
    EXPECT_EQ(run("DIR >>RELAY.TXT"), 0);
    EXPECT_EQ(readHost("BBS/RELAY.TXT").rfind("N0CALL\r\nW1AW\r\n Volume in drive C", 0), 0u);
    EXPECT_EQ(run("DIR >NUL"), 0);
    EXPECT_FALSE(machine_->drive().exists("NUL"));
    EXPECT_EQ(run("REN RELAY.BBS RELAY.OLD"), 0);
    EXPECT_EQ(readHost("BBS/RELAY.OLD"), "N0CALL\r\nW1AW\r\n");
    writeHost("BBS/OTHER.BBS", "x");
    EXPECT_EQ(run("REN OTHER.BBS RELAY.OLD"), 1);
    EXPECT_TRUE(machine_->screen().shows("Duplicate file name or File not found"));
    EXPECT_EQ(run("DIR /Q"), 1);
    EXPECT_TRUE(machine_->screen().shows("Invalid switch - /Q"));
    EXPECT_EQ(run("C:"), 0);
}

TEST_F(ShellTest, OtherWordsStartProgramsByName) {
    std::vector<std::string> seen;
    machine_->answerProgram("EDITOR", [&](const std::vector<std::string>& argv) {
        seen = argv;
        return 7;
    });
    EXPECT_EQ(run("EDITOR \\MERIDIAN\\FWD.TIM"), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"EDITOR", "\\MERIDIAN\\FWD.TIM"}));
    EXPECT_EQ(run("editor.exe \"two words\" x"), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"editor.exe", "two words", "x"}));

    EXPECT_EQ(run("DS N-"), kFileNotFound);
    EXPECT_TRUE(machine_->screen().shows("Bad command or file name"));
    EXPECT_EQ(machine_->programRuns().back(), (std::vector<std::string>{"DS", "N-"}));

    // Shell syntax is not passed anywhere: no program runs for these.
    const std::size_t runsBefore = machine_->programRuns().size();
    EXPECT_EQ(run("EDITOR x > out.txt"), 1);
    EXPECT_EQ(run("EDITOR x | rm -rf /"), 1);
    EXPECT_EQ(machine_->programRuns().size(), runsBefore);
    EXPECT_EQ(run("   "), 0);
}

TEST(CommandWords, SplitAtBlanksAndGroupByQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"DR \\BBS\\MFR", {"DR", "\\BBS\\MFR"}},
        {"  DS   N-  ", {"DS", "N-"}},
        {"EDIT \"A B\" C", {"EDIT", "A B", "C"}},
        {"X a\"b c\"d", {"X", "ab cd"}},
        {"X \"\"", {"X", ""}},
        {"X \"open", {"X", "open"}},
        {"\tTAB\tSEP", {"TAB", "SEP"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitCommandWords(c.line), c.words);
    }
}

// The saved screen buffer ends its lines with CR alone; a pager shows them as lines.
TEST(PagerText, EveryKindOfLineEndBecomesOneLineFeed) {
    struct Case {
        std::string text, shown;
        bool loneCr;
    };
    for (const Case& c :
         {Case{"one\rtwo\rthree\r", "one\ntwo\nthree\n", true}, Case{"dos\r\nlines\r\n", "dos\nlines\n", false},
          Case{"unix\nlines", "unix\nlines", false}, Case{"mixed\r\rblank\r\nend", "mixed\n\nblank\nend", true},
          Case{"ends in cr\r", "ends in cr\n", true}, Case{"", "", false}}) {
        EXPECT_EQ(textForPager(c.text), c.shown);
        EXPECT_EQ(hasLoneCarriageReturn(c.text), c.loneCr);
    }
}

}  // namespace
}  // namespace meridian
