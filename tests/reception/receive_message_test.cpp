// The reception of one message over the simulated link: the files it writes byte for byte,
// the answers it gives, the BID, own-call, limit, subject and body rules, and the ways a
// reception ends early without leaving half a message behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/errors.h"
#include "platform/keys.h"
#include "reception/reception_fixture.h"
#include "store/store.h"
#include "store_faults.h"

namespace meridian {
namespace {

using testing::StationTest;

const std::string kRule = "### ========================================================================\r\n";

class ReceptionTest : public StationTest {};

TEST_F(ReceptionTest, BulletinFromANeighbourIsStoredByteForByte) {
    receive("SB ALL @ USA < Q5LMN $1234_Q6UVW", "Test bulletin\rHello all\rSecond line\r/EX\r");

    EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"Ok - send it."});
    const std::string entry = "1     B 20    ALL    USA    Q5LMN   03-14-1993  0: Test bulletin\r\n";
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), entry);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.FWD"), entry);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.CNT"), "1\r\n");
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 1\r\n");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$1234_Q6UVW\r\n");
    EXPECT_EQ(messageWithoutTime(1),
              kRule +
                  "### Id: 1234_Q6UVW  \r\n"
                  "### To: ALL @ USA           03-14-1993 *** HH:MM:SS\r\n"
                  "### Fm: Q5LMN @ Q6UVW\r\n"
                  "### Sj: Test bulletin.\r\n" +
                  kRule +
                  "      \r\n"
                  "Hello all\r\n"
                  "Second line\r\n"
                  " \r\n");
    EXPECT_FALSE(fileExists("\\MSG\\1.TMP"));
    EXPECT_FALSE(fileExists("\\BBS\\RELAY\\1.BAK"));  // bulletins get no copy
    EXPECT_EQ(block_.abortFlag, 0);
    // Routed by the @BBS field: Q6UVW is the partner, so no list for it; nothing else covers USA
    // and a bulletin from a forwarding BBS then counts as routed without a list.
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    EXPECT_EQ(readFile("\\BBS\\MFR\\MAIL"), "YES\r\n");
    EXPECT_TRUE(machine_.screen().shows("Msg#  T Size: To:    @bbs:  From:   Date:       R: Subject:"));
}

TEST_F(ReceptionTest, PersonalMailGetsItsBackupCopyAndIsListedForTheCoveringNeighbour) {
    receive("SP Q3RST @ Q7ABC.NY.USA.NA < Q5LMN $77_Q6UVW",
            "Hi\rR:930314/0800Z @:Q6UVW.CA.USA.NA\rHow are you\r\x1A\r");

    const std::string file = readFile("\\MSG\\1.MSG");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\1.BAK"), file);
    EXPECT_NE(file.find("### To: Q3RST @ Q7ABC  "), std::string::npos);
    EXPECT_NE(file.find("R:930314/0800Z @:Q6UVW.CA.USA.NA\r\nHow are you\r\n \r\n"), std::string::npos);
    // The R: line is stored but not counted: 11 characters of text.
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT").substr(0, 16), "1     P 11    Q3");
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q7ABC.MFD"), "1\r\n");
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\Q6UVW.MFD"));
    // The sender learned with the origin address of the last R: line.
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRESS.BBS"), "Q5LMN @ Q6UVW.CA.USA.NA\r\n");
    // H-address of the S line and the R: line's address both learned.
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q7ABC.NY.USA.NA\r\nQ6UVW.CA.USA.NA\r\n");
    EXPECT_EQ(block_.abortFlag, 0);
}

TEST_F(ReceptionTest, HugeBinarySLineIsReadWithinItsBounds) {
    std::string line = "SB ";
    for (int i = 0; i < 100'000; ++i) line += static_cast<char>((i * 37) % 256);
    receive(line, "Binary\rText\r/EX\r");
    if (fileExists("\\MSG\\MESSAGE.DAT")) {
        const std::string dat = readFile("\\MSG\\MESSAGE.DAT");
        EXPECT_EQ(splitLines(dat).size(), 1u);
        EXPECT_LE(dat.size(), 103u);
    }
    EXPECT_LE(readFile("\\BBS\\RELAY\\BID.NUM").size(), kSLineMaxBytes + 10);
}

TEST_F(ReceptionTest, UnreadableAddressTableIsCountedAndTheMessageStillStored) {
    std::filesystem::create_directory(host("\\BBS\\RELAY\\ADDRS.BBS"));  // a directory where the table belongs
    receive("SB ALL @ USA.NA $5_Q6UVW", "Tables\rR:930314/0800Z @:Q6UVW.CA.USA.NA\rText\r/EX\r");
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$5_Q6UVW\r\n");
    EXPECT_TRUE(machine_.screen().shows("ERROR with the \\BBS\\RELAY\\ADDRESS.BBS file!"));
    EXPECT_EQ(block_.abortFlag, 0);  // the address learning forgets the failures it reported
}

TEST_F(ReceptionTest, KnownBidIsRefusedWithoutUsingANumber) {
    receive("SB ALL @ USA $1234_Q6UVW", "One\rText\r/EX\r");
    neighbour_.lines.clear();
    receive("SB ALL @ USA $1234_Q6UVW");

    EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"NO - ALREADY HAVE IT"});
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.CNT"), "1\r\n");
    const std::string dat = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), 1);
}

TEST_F(ReceptionTest, ShortBidWithoutSeparatorIsNeverKnown) {
    writeFile("\\BBS\\RELAY\\BID.NUM", "5$123_Q6UVW\r\n");
    receive("SB ALL @ USA $123", "Short bid\rText\r/EX\r");
    EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"Ok - send it."});
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "5$123_Q6UVW\r\n1$123\r\n");
}

TEST_F(ReceptionTest, MessageForTheOwnCallKeepsNoAtFieldAndNoBid) {
    receive("SP Q9XYZ @ Q6UVW < Q5LMN $55_Q6UVW", "For you\rText\r/EX\r");
    const std::string entry = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_EQ(entry.substr(14, 15), "Q9XYZ         Q");  // columns 22-28 blank
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "");
    const std::string file = readFile("\\MSG\\1.MSG");
    EXPECT_NE(file.find("### Id: 1  \r\n"), std::string::npos);
    EXPECT_NE(file.find("### To: Q9XYZ @ Q9XYZ  "), std::string::npos);
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\MAIL"));  // not routed
}

TEST_F(ReceptionTest, CountAboveTheLimitRefusesAndDisconnects) {
    struct Case {
        const char* count;
        bool accepted;
    };
    for (const Case& c : {Case{" 501\r\n", false}, Case{" 500\r\n", true}}) {
        SCOPED_TRACE(c.count);
        writeFile("\\MERIDIAN\\COUNT.MSG", c.count);
        neighbour_.lines.clear();
        receive("SB ALL @ USA $9" + std::string(c.accepted ? "1" : "2") + "_Q6UVW", "Limit\rText\r/EX\r");
        if (c.accepted) {
            EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"Ok - send it."});
            EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 501\r\n");
        } else {
            EXPECT_EQ(neighbour_.lines,
                      (std::vector<std::string>{"Can't accept any more messages at this time...",
                                                "\x03"
                                                "D",
                                                "D"}));
            EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
            EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.CNT"));
        }
    }
}

TEST_F(ReceptionTest, LineWithoutABlankOrAddresseeEndsTheReception) {
    receive("SB");
    EXPECT_TRUE(neighbour_.lines.empty());
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.CNT"));

    receive("SB @ USA $1_Q6UVW");
    EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"Not a valid SYNTAX for sending message!"});
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.CNT"), "1\r\n");  // the number is used up
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
}

TEST_F(ReceptionTest, DisconnectAsSubjectAbandonsAfterTheNumberWasTaken) {
    receive("SB ALL @ USA $1_Q6UVW", "*** DISCONNECTED\r");
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.CNT"), "1\r\n");
    EXPECT_FALSE(fileExists("\\MSG\\1.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\1.TMP"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "");
}

TEST_F(ReceptionTest, DisconnectMidBodyLeavesNoMessageAndTheBidFree) {
    receive("SB ALL @ USA $1_Q6UVW", "Subject\rFirst line\r*** DISCONNECTED\r");
    EXPECT_FALSE(fileExists("\\MSG\\1.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\1.TMP"));
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    // The same message offered again is taken.
    neighbour_.lines.clear();
    receive("SB ALL @ USA $1_Q6UVW", "Subject\rFirst line\r/EX\r");
    EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"Ok - send it."});
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT").substr(0, 7), "2     B");
}

TEST_F(ReceptionTest, KeyAtTheConsoleAbandonsTheBody) {
    neighbour_.when("Ok - send it.", "Subject\rFirst line\r");
    machine_.pressKeyWhenShown("First line", "x");
    receive("SB ALL @ USA $1_Q6UVW");
    EXPECT_EQ(block_.abortFlag, 1);
    EXPECT_EQ(neighbour_.lines.back(),
              "\x03"
              "D");
    EXPECT_FALSE(fileExists("\\MSG\\1.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\1.TMP"));
    // The key was taken: it is not left to answer the caller's next question.
    EXPECT_EQ(machine_.inkey(), "");
}

// A body line (or a subject) whose carriage return never comes: the wait still ends on the
// operator's key, on the TNC's notice, on six minutes without a byte, and on the failure limit
// for a half line that trickles in; the message is not stored. So does a forwarding
// neighbour's silence between lines.
TEST_F(ReceptionTest, UnfinishedLineWaitStillEnds) {
    constexpr sim::Micros kSecond = 1'000'000;
    struct Case {
        const char* name;
        std::string afterOk;
        sim::Micros keyAfter;  // 0: no key
        bool disconnectSent;   // the reception itself dropped the link
        sim::Micros endsAfterAtLeast;
        sim::Micros endsBefore;
        std::string trickle = {};  // one byte of it every five minutes after the rest
    };
    const Case cases[] = {
        {"key, half a body line", "Subject\rfirst line\rhalf a line", 15 * kSecond, true, 15 * kSecond, 17 * kSecond},
        {"key, late", "Subject\rfirst line\rhalf a line", 105 * kSecond, true, 105 * kSecond, 107 * kSecond},
        {"key, half a subject", "Subj", 15 * kSecond, true, 15 * kSecond, 17 * kSecond},
        // Six minutes without a byte end it, however long the half line has stood still.
        {"half a body line, then silence", "Subject\rfirst line\rhalf a line", 0, false, 360 * kSecond, 362 * kSecond},
        {"notice glued to a half line, then the prompt", "Subject\rfirst line\rhalf a line*** DISCONNECTED\rcmd:", 0,
         false, 0, 4 * kSecond},
        {"notice glued, its line end and the prompt in later frames",
         "Subject\rfirst line\rhalf a line*** DISCONNECTED", 0, false, 0, 4 * kSecond},
        {"notice glued, no prompt", "Subject\rfirst line\rhalf a line*** DISCONNECTED\r", 0, false, 30 * kSecond,
         33 * kSecond},
        {"prompt glued to a half line", "Subject\rfirst line\rhalf a linecmd:", 0, false, 0, 4 * kSecond},
        {"prompt after a half subject", "Subjcmd:", 0, false, 0, 4 * kSecond},
        // A forwarding neighbour that says nothing more for six minutes is gone.
        {"silent after a whole body line", "Subject\rfirst line\r", 0, false, 360 * kSecond, 362 * kSecond},
        {"silent after the subject", "Subject\r", 0, false, 360 * kSecond, 362 * kSecond},
        // Never six minutes silent, but 30 seconds of a still half line count a failed read
        // each: the sixteenth ends it and drops the link.
        {"a half line that trickles in", "Subject\rfirst line\rh", 0, true, 16 * 30 * kSecond, 10 * 60 * kSecond,
         "alf a line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        neighbour_.reset();
        neighbour_.when("Ok - send it.", c.afterOk);
        for (const char byte : c.trickle) neighbour_.andLater(300 * kSecond, std::string(1, byte));
        const sim::Micros startedAt = machine_.nowMicros();
        neighbour_.giveUpAt = startedAt + 20 * 60 * kSecond;
        if (c.keyAfter > 0) machine_.pressKeyAt(startedAt + c.keyAfter, "\r");
        block_.commandLine = "SB ALL @ USA $7_Q6UVW";
        ReceptionResult result = ReceptionResult::Stored;
        ASSERT_NO_THROW(result = receiveMessage(machine_, block_));
        const sim::Micros took = machine_.nowMicros() - startedAt;
        block_.commandLine.clear();
        settle();
        EXPECT_EQ(result, ReceptionResult::NotStored);
        EXPECT_GE(took, c.endsAfterAtLeast);
        EXPECT_LT(took, c.endsBefore);
        EXPECT_EQ(neighbour_.lines.back() ==
                      "\x03"
                      "D",
                  c.disconnectSent)
            << neighbour_.lines.back();
        EXPECT_EQ(machine_.inkey(), "") << "the key that ended the wait is left over";
        EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
        EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "");
        // What the line still held goes with the next start of the link.
        machine_.closeChannel(1);
        machine_.openChannel(1, "COM1:9600,N,8,1");
    }
}

// Body line rules: what is stored after the header, and the size counted.
TEST_F(ReceptionTest, BodyLineRules) {
    struct Case {
        const char* name;
        std::string sent;    // after the subject line
        std::string stored;  // the body in the file
        const char* size;    // columns 9-14
    };
    const Case cases[] = {
        {"ctrl-z alone", "abc\r\x1A\r", "abc\r\n \r\n", "3     "},
        {"ctrl-z after text", "abc\x1A\r", "abc\r\n \r\n", "3     "},
        {"lower-case /ex", "one\r/ex\r", "one\r\n \r\n", "3     "},
        {"header lines dropped", "Date: today\rFrom: x\rMessage-ID: 1\rMessage-Id: 2\rTo: y\rSubject: z\rbody\r/EX\r",
         "body\r\n \r\n", "4     "},
        {"long disconnect-like line is text", "*** DISCONNECTED now!\r/EX\r", "*** DISCONNECTED now!\r\n \r\n",
         "21    "},
        {"line feeds after CR", "\nfirst\r\nR:930314/0800Z @:Q1AAA.CA\r\n/EX\r",
         "first\r\nR:930314/0800Z @:Q1AAA.CA\r\n \r\n", "5     "},
        {"NUL bytes are kept", std::string("a\0b\r/EX\r", 8), std::string("a\0b\r\n \r\n", 8), "3     "},
    };
    long number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        receive("SB ALL @ USA", "Subject\r" + c.sent);
        std::string file = readFile("\\MSG\\" + std::to_string(number) + ".MSG");
        std::size_t bodyStart = file.find("      \r\n");
        ASSERT_NE(bodyStart, std::string::npos);
        EXPECT_EQ(file.substr(bodyStart + 8), c.stored);
        const std::vector<std::string> entries = splitLines(readFile("\\MSG\\MESSAGE.DAT"));
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(number));
        EXPECT_EQ(entries.back().substr(8, 6), c.size);
    }
}

TEST_F(ReceptionTest, LineFeedAfterTheSLineEndsTheSubjectAtOnce) {
    receive("SB ALL @ USA", "\nReal subject\r\nText\r\n/EX\r\n");
    const std::string file = readFile("\\MSG\\1.MSG");
    EXPECT_NE(file.find("### Sj: No subject entered by user..\r\n"), std::string::npos);
    EXPECT_NE(file.find("      \r\nReal subject\r\nText\r\n \r\n"), std::string::npos);
}

TEST_F(ReceptionTest, SubjectIsCutToFiftyAndTheDisplayToTwentySeven) {
    const std::string subject(60, 's');
    receive("SB ALL @ USA", subject + "\rText\r/EX\r");
    const std::string dat = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_EQ(dat.substr(51), std::string(50, 's') + "\r\n");
    EXPECT_TRUE(machine_.screen().shows("0: " + std::string(27, 's')));
    EXPECT_FALSE(machine_.screen().shows("0: " + std::string(28, 's')));
}

// A message that could not be routed keeps its BID free: offered again once RELAY.BBS is back,
// it is taken and goes on its way instead of being refused as known and never forwarded.
TEST_F(ReceptionTest, MissingRoutingFileDisconnectsReportsOneAndLeavesTheBidFree) {
    const std::string routing = readFile("\\MERIDIAN\\RELAY.BBS");
    std::filesystem::remove(host("\\MERIDIAN\\RELAY.BBS"));
    receive("SP Q3RST @ Q7ABC $9_Q5LMN", "Hi\rText\r/EX\r");
    EXPECT_EQ(block_.abortFlag, 1);
    EXPECT_EQ(neighbour_.lines.back(),
              "\x03"
              "D");
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));  // the message itself is stored
    EXPECT_FALSE(fileExists("\\BBS\\MFR\\MAIL"));
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "");

    writeFile("\\MERIDIAN\\RELAY.BBS", routing);
    receive("SP Q3RST @ Q7ABC $9_Q5LMN", "Hi\rText\r/EX\r");
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_EQ(readFile("\\BBS\\MFR\\Q7ABC.MFD"), "2\r\n");
    EXPECT_EQ(readFile("\\BBS\\MFR\\MAIL"), "YES\r\n");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "2$9_Q5LMN\r\n");
}

TEST_F(ReceptionTest, RequesterCallIsEmptiedOnlyWhileAForeignSendersMessageIsHandled) {
    block_.requesterCall = "Q2REQ";
    receive("SB ALL @ USA < Q5LMN", "S\rT\r/EX\r");
    EXPECT_EQ(block_.requesterCall, "Q2REQ");
}

TEST_F(ReceptionTest, DamagedCounterNeverOverwritesAStoredMessage) {
    receive("SB ALL @ USA", "First\rText\r/EX\r");
    writeFile("\\MSG\\MESSAGE.CNT", "");
    receive("SB ALL @ USA", "Second\rText\r/EX\r");
    EXPECT_NE(readFile("\\MSG\\1.MSG").find("First"), std::string::npos);
    EXPECT_NE(readFile("\\MSG\\2.MSG").find("Second"), std::string::npos);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.CNT"), "2\r\n");
}

// StoreFiles on the drive whose message-file writes fail at the given count (a drive that
// fills up for a moment and frees space again: the writes after it succeed), and whose appends
// to one named file fail.
class MessageWriteFails : public PassThroughStoreFiles {
public:
    MessageWriteFails(StoreFiles& inner, int failingWrite, std::string_view failingAppend = {})
        : PassThroughStoreFiles(inner), failingWrite_(failingWrite), failingAppend_(failingAppend) {}
    void append(std::string_view path, std::string_view bytes) override {
        if (!failingAppend_.empty() && path == failingAppend_) throw DosError(kDiskFull, "disk full");
        inner_.append(path, bytes);
    }
    std::unique_ptr<StoreWriter> create(std::string_view path) override {
        return std::make_unique<Writer>(*this, inner_.create(path));
    }

private:
    class Writer : public StoreWriter {
    public:
        Writer(MessageWriteFails& owner, std::unique_ptr<StoreWriter> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        void write(std::string_view bytes) override {
            if (++owner_.writes_ == owner_.failingWrite_) throw DosError(kDiskFull, "disk full");
            inner_->write(bytes);
        }
        void finish() override { inner_->finish(); }

    private:
        MessageWriteFails& owner_;
        std::unique_ptr<StoreWriter> inner_;
    };
    int failingWrite_;
    std::string failingAppend_;
    int writes_ = 0;
};

// What the reception reports to its caller, which acknowledges a message only when it is stored.
TEST_F(ReceptionTest, ResultTellsWhetherTheMessageIsStoredWhole) {
    struct Case {
        const char* name;
        std::string sLine;
        std::string afterOk;
        int failingMessageWrite;  // 0: none; 1 is the header, 2 the first body line
        const char* count;        // COUNT.MSG
        ReceptionResult result;
        bool listed;
        const char* failingAppend = "";  // a file whose append fails
    };
    const Case cases[] = {
        {"stored", "SB ALL @ USA $1_Q6UVW", "Subject\rText\r/EX\r", 0, " 0\r\n", ReceptionResult::Stored, true},
        {"known BID", "SB ALL @ USA $1_Q6UVW", "", 0, " 1\r\n", ReceptionResult::Refused, false},
        {"no blank", "SB", "", 0, " 1\r\n", ReceptionResult::Refused, false},
        {"no addressee", "SB @ USA $2_Q6UVW", "", 0, " 1\r\n", ReceptionResult::Refused, false},
        {"limit", "SB ALL @ USA $3_Q6UVW", "", 0, " 501\r\n", ReceptionResult::NotStored, false},
        {"disconnect as subject", "SB ALL @ USA $4_Q6UVW", "*** DISCONNECTED\r", 0, " 1\r\n",
         ReceptionResult::NotStored, false},
        {"header write failed", "SB ALL @ USA $5_Q6UVW", "Subject\rText\r/EX\r", 1, " 1\r\n",
         ReceptionResult::NotStored, false},
        {"one body line not written", "SB ALL @ USA $6_Q6UVW", "Subject\rOne\rTwo\rThree\r/EX\r", 3, " 1\r\n",
         ReceptionResult::NotStored, false},
        // Listed but not where the forwarder looks: not taken, so the neighbour offers it again.
        {"forward directory not written", "SB ALL @ USA $7_Q6UVW", "Subject\rText\r/EX\r", 0, " 1\r\n",
         ReceptionResult::NotStored, true, "\\MSG\\MESSAGE.FWD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("\\MERIDIAN\\COUNT.MSG", c.count);
        const std::size_t listedBefore = splitLines(readFile("\\MSG\\MESSAGE.DAT")).size();
        neighbour_.reset();
        if (!c.afterOk.empty()) neighbour_.when("Ok - send it.", c.afterOk);
        DriveStoreFiles drive(machine_.drive());
        MessageWriteFails files(drive, c.failingMessageWrite, c.failingAppend);
        block_.commandLine = c.sLine;
        EXPECT_EQ(receiveMessage(machine_, block_, files), c.result);
        block_.commandLine.clear();
        settle();
        EXPECT_EQ(splitLines(readFile("\\MSG\\MESSAGE.DAT")).size(), listedBefore + (c.listed ? 1 : 0));
        if (c.failingMessageWrite > 0 || *c.failingAppend != '\0') {
            // A message that missed a line is not kept, and its BID stays free for the next offer.
            EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM").find(c.sLine.substr(c.sLine.find('$'))), std::string::npos);
        }
    }
}

// The archive copy of personal mail is not part of the reception: when it fails, the message is
// still stored and no failed step is reported.
TEST_F(ReceptionTest, FailedBackupCopyIsNotAFailedStep) {
    std::filesystem::create_directories(host("\\BBS\\RELAY") / "1.BAK" / "1.MSG");
    block_.commandLine = "SP Q3RST @ Q7ABC < Q5LMN $9_Q6UVW";
    neighbour_.when("Ok - send it.", "Hi\rText\r/EX\r");
    EXPECT_EQ(receiveMessage(machine_, block_), ReceptionResult::Stored);
    EXPECT_EQ(block_.abortFlag, 0);
    EXPECT_TRUE(fileExists("\\MSG\\1.MSG"));
    EXPECT_FALSE(std::filesystem::is_regular_file(host("\\BBS\\RELAY") / "1.BAK" / "1.MSG"));
}

// Who a message is for: a call that merely holds the letters ALL (the station's own N0CALL,
// W1ALL) is a person, and the message stays personal mail; ALL itself is everyone.
TEST_F(ReceptionTest, ToFieldsOfPeopleAndOfEveryone) {
    block_.ownCall = "N0CALL";
    struct Case {
        const char* sLine;
        const char* directoryStart;  // columns 1-21 of the directory line
        bool backupCopy;             // personal mail gets its copy in \BBS\RELAY
    };
    const Case cases[] = {
        {"S N0CALL", "1     A 4     N0CALL ", true},
        {"S W1ALL @ Q7ABC < Q5LMN", "2     A 4     W1ALL  ", true},
        {"S ALL1 @ Q7ABC < Q5LMN", "3     A 4     ALL1   ", true},
        {"S ALL @ Q7ABC < Q5LMN $31_Q6UVW", "4     B 4     ALL    ", false},
        {"SB ALL @ WW < Q5LMN $32_Q6UVW", "5     B 4     ALL    ", false},
    };
    std::size_t listed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sLine);
        receive(c.sLine, "Hello\rText\r/EX\r");
        const std::vector<std::string> directory = splitLines(readFile("\\MSG\\MESSAGE.DAT"));
        ASSERT_EQ(directory.size(), ++listed);
        EXPECT_EQ(directory.back().substr(0, 21), c.directoryStart);
        EXPECT_EQ(fileExists("\\BBS\\RELAY\\" + std::to_string(listed) + ".BAK"), c.backupCopy);
    }
}

// A BID is "$" and 1 to 12 characters without blanks, control bytes or the TNC's stream
// switches. A neighbour that offers anything else gets the rejection answer: no number is
// used, nothing is stored, BID.NUM stays as it was.
TEST_F(ReceptionTest, BidsNoStationGivesAreRefused) {
    const std::string bids = "7$1234_Q6UVW\r\n";
    writeFile("\\BBS\\RELAY\\BID.NUM", bids);
    const std::string refused[] = {
        "SB ALL @ WW < Q5LMN $",
        "SB ALL @ WW < Q5LMN $ ",
        "SB ALL @ WW < Q5LMN $12 34_Q6UVW",
        "SB ALL @ WW < Q5LMN $12|34_Q6UVW",
        "SB ALL @ WW < Q5LMN $12~34_Q6UVW",
        "SB ALL @ WW < Q5LMN $1234567890123",
        "SB ALL @ WW < Q5LMN $" + std::string(240, 'A'),
        "SB ALL @ WW < Q5LMN $12\x80"
        "34",
        "SP Q3RST @ Q7ABC < Q5LMN $",
    };
    for (const std::string& sLine : refused) {
        SCOPED_TRACE(sLine.substr(0, 40));
        neighbour_.lines.clear();
        ASSERT_EQ(offer(sLine, "Bad bid\rText\r/EX\r"), ReceptionResult::Refused);
        EXPECT_EQ(neighbour_.lines, std::vector<std::string>{"NO - REJECTED"});
        EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.CNT"));
        EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
        EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), bids);
        neighbour_.reset();
    }
    // Twelve characters are a BID; so is one.
    EXPECT_EQ(offer("SB ALL @ WW < Q5LMN $123456789012", "Long\rText\r/EX\r"), ReceptionResult::Stored);
    EXPECT_EQ(offer("SB ALL @ WW < Q5LMN $9", "Short\rText\r/EX\r"), ReceptionResult::Stored);
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), bids + "1$123456789012\r\n2$9\r\n");
}

// Control bytes in what a neighbour announces never reach the store's fields (and from there
// other stations' TNCs, where a Ctrl-C would mean command mode); the body keeps its bytes.
TEST_F(ReceptionTest, ControlBytesAreTakenOutOfTheStoredFields) {
    struct Case {
        const char* name;
        std::string sLine;
        std::string subject;
        std::string directoryLine;  // columns 1-48 of the directory line, then the subject
        const char* bidLine;
        const char* addresses;  // ADDRS.BBS
    };
    const Case cases[] = {
        {"Ctrl-C and escapes",
         "SB ALL\x03 @ WW\x7F < Q5\x01LMN $12\x03"
         "3_Q6UVW",
         "Sub\x03ject\x1B[2J", "1     B 3     ALL    WW     Q5LMN   03-14-1993  0: Subject[2J\r\n", "1$123_Q6UVW\r\n",
         ""},
        {"tab, bell and XOFF",
         "SP Q3\tRST @ Q7ABC.NY\x13.USA < Q5LMN $9_Q\x07"
         "6UVW",
         "\x07\x07Hello\x11", "2     P 3     Q3RST  Q7ABC  Q5LMN   03-14-1993  0: Hello\r\n", "2$9_Q6UVW\r\n",
         "Q7ABC.NY.USA\r\n"},
        {"a subject of control bytes only", "SB ALL @ WW $77_Q6UVW", "\x03\x04\x7F",
         "3     B 3     ALL    WW     Q6UVW   03-14-1993  0: No subject entered by user.\r\n", "3$77_Q6UVW\r\n", ""},
    };
    std::string directory;
    std::string bids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receive(c.sLine,
                c.subject +
                    "\ra\x03"
                    "b\r/EX\r");
        directory += c.directoryLine;
        bids += c.bidLine;
        EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), directory);
        EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), bids);
        const std::string file = readFile("\\MSG\\" + std::string(1, c.directoryLine[0]) + ".MSG");
        const std::size_t bodyStart = file.find("      \r\n");
        ASSERT_NE(bodyStart, std::string::npos);
        for (std::size_t i = 0; i < bodyStart; ++i) {
            const auto byte = static_cast<unsigned char>(file[i]);
            EXPECT_TRUE(byte >= 32 || byte == '\r' || byte == '\n') << "control byte " << int(byte) << " at " << i;
        }
        EXPECT_EQ(file.substr(bodyStart + 8),
                  "a\x03"
                  "b\r\n \r\n");
    }
    EXPECT_EQ(readFile("\\BBS\\RELAY\\ADDRS.BBS"), "Q7ABC.NY.USA\r\n");
}

class UserModeTest : public StationTest {
protected:
    UserModeTest() { block_.forwardMode = 0; }
};

TEST_F(UserModeTest, BulletinGetsACreatedBidAndTheListingOnTheLink) {
    neighbour_.when("Enter subject TITLE for message #1", "Sale\r");
    neighbour_.when("Enter message, (CTRL-Z) or (/EX) to END.", "Radio for sale\r/EX\r");
    writeFile("\\BBS\\RELAY\\REJECT.MSG", "XX\r\n");
    block_.commandLine = "sb all @ usa";
    receiveMessage(machine_, block_);
    settle();

    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$1_Q9XYZ\r\n");
    EXPECT_NE(readFile("\\MSG\\1.MSG").find("### Id: 1_Q9XYZ  \r\n"), std::string::npos);
    ASSERT_GE(neighbour_.lines.size(), 5u);
    EXPECT_EQ(neighbour_.lines[neighbour_.lines.size() - 2],
              "Msg#  T Size: To:    @bbs:  From:   Date:       R: Subject:");
    EXPECT_EQ(neighbour_.lines.back().substr(0, 20), "1     B 14    ALL   ");
}

TEST_F(UserModeTest, EarlyChecks) {
    writeFile("\\BBS\\RELAY\\REJECT.MSG", "SB\r\nSB SALE\r\n");
    struct Case {
        const char* line;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"SP Q3RST-1 @ Q6UVW", {"Do NOT use SSID's."}},
        {"SP", {"Do NOT use SSID's."}},
        {"SB SALE @ USA", {"NO - REJECTED"}},
        {"SP Q3RSTXYZ", {}},  // longer than 9 characters without "@"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        neighbour_.lines.clear();
        block_.commandLine = c.line;
        receiveMessage(machine_, block_);
        settle();
        EXPECT_EQ(neighbour_.lines, c.answers);
    }
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.CNT"));
}

TEST_F(UserModeTest, UnknownHAddressGetsTheThreeLines) {
    block_.commandLine = "SP Q3RST @ Q6UVW";
    receiveMessage(machine_, block_);
    settle();
    EXPECT_EQ(neighbour_.lines,
              (std::vector<std::string>{"Can't find the 'H' address for Q6UVW. You must supply it.",
                                        "Here is an example,  <S Q3RST @ Q6UVW.CA.USA.NA>.",
                                        "Use the CB command to look up address for Q3RST."}));
}

TEST_F(UserModeTest, QuietModeReadsTheKeyboardAndSendsNothing) {
    block_.quietMode = 1;
    machine_.typeKeys("Note to self\rline one\rabc\x1A\r");
    block_.commandLine = "SP SYSOP";
    receiveMessage(machine_, block_);
    settle();
    EXPECT_TRUE(neighbour_.heard.empty());
    const std::string file = readFile("\\MSG\\1.MSG");
    EXPECT_NE(file.find("      \r\nline one\r\nabc\r\n \r\n"), std::string::npos);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT").substr(0, 15), "1     P 11    S");
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$1_Q9XYZ\r\n");  // SYSOP mail without BID
}

}  // namespace
}  // namespace meridian
