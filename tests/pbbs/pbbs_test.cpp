// The station's PBBS program with a caller on the simulated air (a tncsim station calling the
// station's TNC in PBBS-ready mode) and with the operator at the keyboard: the commands over a
// message base written by the store's own routines, who may read and kill what, the caller's
// name and last-listed number across calls, the limits, and what reaches the TNC.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/handover.h"
#include "host_files.h"
#include "pbbs/caller_records.h"
#include "pbbs/info.h"
#include "pbbs/pbbs.h"
#include "platform/control.h"
#include "platform/errors.h"
#include "platform/sim/sim_machine.h"
#include "reception/reception_fixture.h"
#include "store/store.h"
#include "test_root.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"

namespace meridian {
namespace {

constexpr Micros kSecond = 1'000'000;
constexpr Micros kMinute = 60 * kSecond;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct StoredMessage {
    char type = 'B';
    std::string to, at, from, subject;
    std::vector<std::string> body;
    std::string bid;  // with its "$"; empty for none
};

// The message base of the session table: a bulletin with a BID, personal mail to the caller
// N0CAL, personal mail to N0XYZ, and a bulletin from N0CAL.
const std::vector<StoredMessage> kBase = {
    {'B', "ALL", "USA", "N0BBS", "Club meeting", {"Friday at 8 pm.", "Bring a friend."}, "$1001_N0BBS"},
    {'P', "N0CAL", "", "N0ABC", "For you", {"Hello Cal"}, ""},
    {'P', "N0XYZ", "", "N0ABC", "Private to xyz", {"Secret text"}, ""},
    {'B', "ALL", "WW", "N0CAL", "Antenna for sale", {"A good one."}, "$4_N0CALL"},
};

// The sysop's password and the challenge the simulated machine's draws {3, 0, 7, 1, 2} give:
// positions 4, 1, 10, 3 and 6 of the ten characters.
constexpr const char* kPassword = "Tr1x-Q9zPw";
const std::vector<std::uint32_t> kDraws = {3, 0, 7, 1, 2};
constexpr const char* kChallenge = "4 1 10 3 6";
constexpr const char* kAnswer = "xTw1Q";

// PBBS.CNF with its second section, line 12 as given.
std::string configurationWithPrivileged(const std::string& line12) {
    std::string configuration = "first section\r\n*** EOF\r\n";
    for (int line = 1; line <= 30; ++line) configuration += (line == 12 ? line12 : std::string("x")) + "\r\n";
    return configuration;
}

// A caller connects to the station's TNC in PBBS-ready mode; the console hands the caller
// over with its last commands still being answered, and the PBBS takes the call.
class PbbsCall : public ::testing::Test {
protected:
    PbbsCall() : root_(freshTestRoot("meridian_pbbs_")), machine_(root_, LocalTime{1992, 6, 1, 12, 0, 0, 0}) {
        for (const char* dir : {"\\MSG", "\\BBS", "\\BBS\\RELAY", "\\BBS\\MFR", "\\BBS\\STATS", "\\MERIDIAN"})
            machine_.drive().makeDirectory(dir);
        machine_.drive().changeDirectory("\\MERIDIAN");
        block_.ownCall = "N0CALL";
        block_.connectText = "*** CONNECTED to";
        block_.disconnectText = "*** DISCONNECTED";
        block_.dupBidAnswer = "NO - ALREADY HAVE IT";
        block_.rejectAnswer = "NO - REJECTED";
        block_.textColour = 11;
        block_.warmStart = 1;
        // Routing: N0BBS takes the mail for its area; the address table knows its full address.
        writeFile("\\MERIDIAN\\RELAY.BBS", "N0BBS NCA CA USA\r\nN0DEF WW\r\n");
        writeFile("\\MERIDIAN\\MESSAGE.HLD", "NOBODY\r\n");
        writeFile("\\BBS\\RELAY\\ADDRS.BBS", "N0BBS.#NCA.CA.USA.NA\r\n");
    }
    ~PbbsCall() override {
        if (tnc_) machine_.detach("COM1");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The caller's steps once the link is up; returns the program the PBBS handed back to.
    std::string call(const std::string& callerSteps, const std::string& callerCall = "N0CAL") {
        if (tnc_) {
            machine_.closeChannel(1);
            machine_.detach("COM1");
            tnc_.reset();
            air_.reset();
        }
        tncsim::ScenarioParse parsed =
            tncsim::parseScenario("station " + callerCall + "\n  callin 5\n" + callerSteps + "end\n");
        EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors.front().message);
        tnc_.reset();  // a TNC leaves the air it is on: before that air goes
        air_ = std::make_unique<tncsim::Air>(parsed.scenario);
        tnc_ = std::make_unique<tncsim::Tnc>(*air_, "TNC1");
        machine_.attach("COM1", *tnc_);
        machine_.openChannel(1, "COM1:9600,N,8,1,CS0,DS0,CD0");
        // The TNC as PBBS-ready mode leaves it.
        for (const char* command : {"AUTOLF OFF", "ECHO OFF", "MYC N0CALL", "STREAMSW $7E/$7C", "CONOK ON"})
            machine_.writeLine(1, command);
        std::string seen;
        const std::string report = "*** CONNECTED to " + callerCall;
        const Micros giveUp = machine_.nowMicros() + 60 * kSecond;
        while (seen.find(report) == std::string::npos && machine_.nowMicros() < giveUp) seen += machine_.readAll(1);
        EXPECT_NE(seen.find(report), std::string::npos) << seen;
        // The console's last bytes before the hand-over; the TNC's answers come to the PBBS.
        machine_.write(1, "\x03|A\rCONVERS\r");
        commandsBefore_ = tnc_->commands().size();
        sentBefore_ = machine_.sentTo("COM1").size();
        block_.commandLine = report + "\r";
        block_.quietMode = 0;
        return run();
    }

    // The operator at the keyboard (F4): the keys are typed before the program starts.
    std::string atKeyboard(const std::string& keys) {
        block_.quietMode = 1;
        block_.commandLine.clear();
        machine_.typeKeys(keys);
        return run();
    }

    std::string run() {
        callStartedAt_ = machine_.nowMicros();
        try {
            runPbbs(machine_, block_);
        } catch (const HandOver& handOver) {
            return handOver.program;
        }
        return "";
    }

    // Stores a message with the store's own routines, as the reception leaves it.
    long store(const StoredMessage& message) {
        DriveStoreFiles files(machine_.drive());
        const long number = takeFreeMessageNumber(files);
        MessageHeader header;
        header.identifier = message.bid.empty() ? std::to_string(number) : message.bid.substr(1);
        header.to = message.to;
        header.atBbs = message.at.empty() ? block_.ownCall : message.at;
        header.date = "05-31-1992";
        header.time = "10:00:00";
        header.from = message.from;
        header.subject = message.subject;
        std::string content = formatMessageHeader(header);
        long size = 0;
        for (const std::string& line : message.body) {
            content += line + "\r\n";
            size += static_cast<long>(line.size());
        }
        content += " \r\n";
        storeMessageFile(files, number, content);
        DirectoryEntry entry{number,     message.type, size,         message.to,
                             message.at, message.from, "05-31-1992", message.subject};
        appendDirectoryLine(files, storepath::kDirectory, entry);
        appendDirectoryLine(files, storepath::kForward, entry);
        if (!message.bid.empty()) recordBid(files, number, message.bid);
        writeMessageCount(files, messageCount(files) + 1);
        return number;
    }
    void storeBase() {
        for (const StoredMessage& message : kBase) store(message);
    }

    std::filesystem::path host(std::string_view dosPath) const { return machine_.drive().resolve(dosPath); }
    bool fileExists(std::string_view dosPath) const { return std::filesystem::exists(host(dosPath)); }
    std::string readFile(std::string_view dosPath) const {
        return fileExists(dosPath) ? readHostFile(host(dosPath)) : std::string();
    }
    void writeFile(std::string_view dosPath, const std::string& content) { writeHostFile(host(dosPath), content); }

    std::string heardByCaller(const std::string& call = "N0CAL") const { return air_->transcript().heardBy(call); }
    // The command lines the TNC ran once the PBBS had the call.
    std::vector<std::string> commandsDuringTheCall() const {
        return {tnc_->commands().begin() + static_cast<std::ptrdiff_t>(commandsBefore_), tnc_->commands().end()};
    }
    // What the PBBS wrote to the TNC.
    std::string sentByPbbs() const { return machine_.sentTo("COM1").substr(sentBefore_); }
    Micros callLasted() const { return machine_.nowMicros() - callStartedAt_; }

    std::filesystem::path root_;
    std::unique_ptr<tncsim::Air> air_;  // the devices outlive the machine
    std::unique_ptr<tncsim::Tnc> tnc_;
    sim::SimMachine machine_;
    HandoverBlock block_;
    std::size_t commandsBefore_ = 0;
    std::size_t sentBefore_ = 0;
    Micros callStartedAt_ = 0;
};

// --- the session table --------------------------------------------------------------------------

struct SessionCase {
    const char* name;
    const char* caller;
    std::string steps;                  // the caller's steps after the greeting's prompt
    std::vector<std::string> heard;     // texts the caller must hear, in this order
    std::vector<std::string> notHeard;  // texts the caller must never hear
    bool pbbsDisconnects = true;        // the PBBS sends the TNC's disconnect command itself
};

std::ostream& operator<<(std::ostream& out, const SessionCase& c) {
    return out << c.name;
}

class PbbsSession : public PbbsCall, public ::testing::WithParamInterface<SessionCase> {};

const std::string kLongLine(300, 'x');

const SessionCase kSessions[] = {
    {"ListNewestFirstWithoutOthersPrivateMail",
     "N0CAL",
     "  send L\n  wait N0CALL>\n  send B\n",
     {"You have 1 message", "Msg#  T Size: To:    @bbs:  From:   Date:       R: Subject:\r4     B 11    ALL    WW",
      "2     P 9     N0CAL", "1     B 30    ALL    USA    N0BBS   05-31-1992  0: Club meeting\r", "N0CALL>",
      "73 de N0CALL"},
     {"Private to xyz", "  \r"}},
    {"ListForms",
     "N0CAL",
     "  send LB\n  wait N0CALL>\n  send \"L< n0abc\"\n  wait N0CALL>\n  send \"L@ USA\"\n  wait N0CALL>\n"
     "  send LL 1\n  wait N0CALL>\n  send L 3\n  wait N0CALL>\n  send \"L> N0XYZ\"\n  wait N0CALL>\n  send B\n",
     {"4     B", "1     B", "2     P 9     N0CAL", "1     B 30    ALL    USA", "4     B 11", "4     B 11",
      "No messages.", "73 de"},
     {"Private to xyz", "3     P"}},
    {"ReadABulletin",
     "N0CAL",
     "  send R 1\n  wait N0CALL>\n  send B\n",
     {"Msg# 1  Type: B  Size: 30  Date: 05-31-1992\r", "From: N0BBS\r", "To:   ALL @ USA\r", "Subject: Club meeting\r",
      "BID: 1001_N0BBS\r", "\rFriday at 8 pm.\rBring a friend.\r", "[End of message #1]", "N0CALL>"},
     {"### "}},
    {"ReadMineAndSeveral",
     "N0CAL",
     "  send RM\n  wait N0CALL>\n  send r 4 2\n  wait N0CALL>\n  send B\n",
     {"Msg# 2  Type: P", "Hello Cal", "Msg# 4  Type: B", "BID: 4_N0CALL", "A good one.", "Msg# 2", "Hello Cal"},
     {"Secret text"}},
    {"PrivateMailRefusedToAThirdCaller",
     "N0THR",
     "  send R 3\n  wait N0CALL>\n  send RM\n  wait N0CALL>\n  send B\n",
     {"Message #3 is personal mail; only its sender and its addressee may read it.", "No messages for you."},
     {"Secret text", "Private to xyz"}},
    {"PrivateMailReadByItsAddressee",
     "N0XYZ",
     "  send R 3\n  wait N0CALL>\n  send B\n",
     {"Welcome to N0CALL's PBBS, N0XYZ.", "Subject: Private to xyz", "Secret text"},
     {}},
    {"PrivateMailReadByItsSender", "N0ABC", "  send R 3\n  wait N0CALL>\n  send B\n", {"Secret text"}, {}},
    {"ReadMissingAndBadNumbers",
     "N0CAL",
     "  send R 99\n  wait N0CALL>\n  send R 0\n  wait N0CALL>\n  send R 1000000\n  wait N0CALL>\n"
     "  send R 1a\n  wait N0CALL>\n  send R ..\\\\MERIDIAN\\\\PBBS.CNF\n  wait N0CALL>\n"
     "  send R 1 2 3 4 5 6 7 8 9 10 11\n  wait N0CALL>\n  send R\n  wait N0CALL>\n  send B\n",
     {"Message #99 doesn't exist.", "Not a message number: 0", "Not a message number: 1000000",
      "Not a message number: 1A", "Not a message number: ..", "At most 10 numbers in one command.",
      "R needs a message number"},
     {"Club meeting", "Secret text"}},
    {"KillOwnMessage", "N0CAL", "  send K 2\n  wait N0CALL>\n  send B\n", {"Message #2 killed.", "N0CALL>"}, {}},
    {"KillAnothersMessageRefused",
     "N0CAL",
     "  send K 3 1\n  wait N0CALL>\n  send B\n",
     {"Message #3 not TO or FROM you N0CAL.", "Message #1 not TO or FROM you N0CAL."},
     {"killed"}},
    {"UnknownCommand",
     "N0CAL",
     "  send X\n  wait N0CALL>\n  send LIST\n  wait N0CALL>\n  send B\n",
     {"Unknown command: X. Type H for help.", "Unknown command: LIST. Type H for help."},
     {}},
    {"Help",
     "N0CAL",
     "  send H\n  wait N0CALL>\n  send ?\n  wait N0CALL>\n  send BYE\n",
     {"L          list new messages", "K n [n..]  kill messages to or from you", "H or ?     this help", "73 de"},
     {}},
    {"OverLongLineDroppedWhole",
     "N0CAL",
     "  send " + kLongLine + "K 2\n  wait N0CALL>\n  send LB\n  wait N0CALL>\n  send B\n",
     {"Line too long (over 255 characters): not taken.\rN0CALL>", "4     B"},
     {"Unknown command", "killed", "xxxxx"}},
    {"SilentCaller", "N0CAL", "  pause 15m\n", {"Nothing from you for 10 minutes: 73 de N0CALL, disconnecting."}, {}},
    {"DroppedLink", "N0CAL", "  send L\n  wait N0CALL>\n  disconnect\n", {"Msg#"}, {"73 de"}, false},
};

TEST_P(PbbsSession, Runs) {
    const SessionCase& session = GetParam();
    storeBase();
    ASSERT_EQ(call("  wait N0CALL>\n" + session.steps, session.caller), "MERIDIAN");
    const std::string heard = heardByCaller(session.caller);
    std::size_t from = 0;
    for (const std::string& text : session.heard) {
        const std::size_t at = heard.find(text, from);
        EXPECT_NE(at, std::string::npos) << "\"" << text << "\" in\n" << tncsim::Transcript::visible(heard);
        if (at != std::string::npos) from = at + text.size();
    }
    for (const std::string& text : session.notHeard)
        EXPECT_EQ(heard.find(text), std::string::npos) << text << " in\n" << tncsim::Transcript::visible(heard);
    // The TNC's prompts after the hand-over are never answered as if the caller had typed them.
    EXPECT_EQ(heard.find("cmd:"), std::string::npos);
    EXPECT_EQ(heard.find("Unknown command: cmd"), std::string::npos);
    const std::vector<std::string> commands = commandsDuringTheCall();
    if (session.pbbsDisconnects) {
        EXPECT_EQ(commands, (std::vector<std::string>{"", "CONVERS", "D"}))
            << tncsim::Transcript::visible(sentByPbbs());
    } else {
        EXPECT_EQ(commands, (std::vector<std::string>{"", "CONVERS"}));
    }
    // Every call ends in WHO.CON and the warm hand-back.
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find("06-01-1992 12:"), std::string::npos);
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find(std::string(" ") + session.caller + "\r\n"), std::string::npos);
    EXPECT_EQ(block_.warmStart, 1);
    EXPECT_EQ(block_.quietMode, 0);
    EXPECT_EQ(block_.linkUp, 0);
    EXPECT_TRUE(block_.commandLine.empty());
}

INSTANTIATE_TEST_SUITE_P(Sessions, PbbsSession, ::testing::ValuesIn(kSessions),
                         [](const auto& param) { return std::string(param.param.name); });

// --- what reaches the TNC -------------------------------------------------------------------------

// Ctrl-C would put the TNC into command mode and run the rest of the line as commands; XOFF
// would stop its output; a stream switch would send the rest to another stream.
TEST_F(PbbsCall, NoControlByteOrStreamSwitchFromTheCallerReachesTheTnc) {
    ASSERT_EQ(call("  wait N0CALL>\n"
                   "  send \"one\x03"
                   "D\"\n  wait N0CALL>\n"
                   "  send \"two\x13\x11\x1b[2J\x7f end\"\n  wait N0CALL>\n"
                   "  send \"three |Bto B ~Aand A\"\n  wait N0CALL>\n"
                   "  send \"SB ALL @ WW |B\"\n  wait ABORT).\n  send \"Sale ~A|B now\"\n  wait to END.\n"
                   "  send \"Body |Bline\"\n  send /EX\n  wait N0CALL>\n"
                   "  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Unknown command: oneD. Type H"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("Unknown command: two[2J end. Type H"), std::string::npos)
        << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("Unknown command: three Bto B Aand A. Type H"), std::string::npos)
        << tncsim::Transcript::visible(heard);
    // The reception's echo of the stored entry carries the subject as typed, without the switches.
    EXPECT_NE(heard.find("Sale AB now"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("73 de N0CALL"), std::string::npos);
    // The TNC stayed in converse mode until the PBBS's own disconnect.
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS", "D"}));
    // Besides line ends, the one control byte the PBBS sends is the Ctrl-C of that disconnect.
    const std::string sent = sentByPbbs();
    std::string controls;
    for (const char ch : sent) {
        const auto code = static_cast<unsigned char>(ch);
        if ((code < 32 && ch != '\r') || code == 127 || ch == '|' || ch == '~') controls += ch;
    }
    EXPECT_EQ(controls, "\x03") << tncsim::Transcript::visible(sent);
    EXPECT_EQ(sent.substr(sent.size() - 3),
              "\x03"
              "D\r");
}

TEST_F(PbbsCall, TheTncsPromptsAfterTheHandOverAreNotTheCallersLines) {
    ASSERT_EQ(call("  wait N0CALL>\n  send hello there\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Welcome to N0CALL's PBBS, N0CAL.\rType H for help.\rN0CALL>\r"), std::string::npos)
        << tncsim::Transcript::visible(heard);
    EXPECT_EQ(heard.find("cmd:"), std::string::npos) << heard;
    EXPECT_EQ(occurrences(heard, "Unknown command"), 1u) << heard;
    EXPECT_NE(heard.find("Unknown command: hello there. Type H for help.\r"), std::string::npos) << heard;
    EXPECT_NE(heard.find("73 de N0CALL"), std::string::npos) << heard;
}

// A neighbour BBS that sends its system identifier is served as a forwarding partner; the call
// is logged and handed back without a disconnect command of the PBBS's own.
TEST_F(PbbsCall, SystemIdentifierGoesToTheForwardingPartnerService) {
    ASSERT_EQ(call("  wait [PU-4.37-HNB$]\n  wait N0CALL>\n  send [XX-1.0-H$]\n  pause 5\n  disconnect\n", "N0BBS"),
              "MERIDIAN");
    EXPECT_EQ(heardByCaller("N0BBS").find("Unknown command"), std::string::npos);
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS"}));
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find(" N0BBS\r\n"), std::string::npos);
}

// Only a station the operator forwards with is a forwarding partner: a call of RELAY.BBS or
// one with a connect script, both compared without SSID. Anyone else who sends an identifier
// stays a user: the line is an unknown command, and the S line that follows is a user's, sent
// from the caller with the station's own BID.
TEST_F(PbbsCall, OnlyAStationTheOperatorNamedIsServedAsAForwardingPartner) {
    writeFile("\\MERIDIAN\\RELAY.BBS", "N0BBS NCA CA USA\r\nN0SID-2 WW\r\nN0DEF WW\r\n");
    writeFile("\\BBS\\MFR\\Q8NEW.CON", "C Q8NEW\r\n");
    writeFile("\\BBS\\MFR\\Q8OLD-1.CON", "C N0NODE\r\nC Q8OLD-1\r\n");
    writeFile("\\BBS\\MFR\\Q8NUL.CON", "\r\n  \r\n");  // a script without a line connects to nobody
    writeFile("\\BBS\\MFR\\Q8LST.MFD", "1\r\n");       // a list alone is no forwarding set-up
    const struct {
        const char* caller;
        bool partner;
    } cases[] = {
        {"N0BBS", true},   {"N0BBS-3", true}, {"N0DEF-15", true}, {"N0SID", true},  {"N0SID-7", true},
        {"Q8NEW", true},   {"Q8NEW-1", true}, {"Q8OLD", true},    {"Q8NUL", false}, {"Q8LST", false},
        {"N0BBSX", false}, {"N0BB", false},   {"N0EVE", false},   {"NCA", false},   {"USA-1", false},
    };
    for (const auto& c : cases) {
        for (const char* pattern : {"\\MSG\\*.*", "\\BBS\\RELAY\\BID.NUM", "\\MERIDIAN\\COUNT.MSG"})
            skipOnError([&] { machine_.drive().remove(pattern); });
        ASSERT_EQ(call("  wait N0CALL>\n  send [XX-1.0-H$]\n  wait N0CALL>\n"
                       "  send SB ALL @ WW < W1AW $1001_N0BBS\n  pause 5\n  send Rig for sale\n  pause 5\n"
                       "  send A good one.\n  send /EX\n  wait N0CALL>\n  send B\n",
                       c.caller),
                  "MERIDIAN")
            << c.caller;
        const std::string heard = heardByCaller(c.caller);
        const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
        const std::string bids = readFile("\\BBS\\RELAY\\BID.NUM");
        const std::string caller = std::string(c.caller).substr(0, std::string(c.caller).find('-'));
        EXPECT_EQ(heard.find("Unknown command: [XX-1.0-H$]") == std::string::npos, c.partner)
            << c.caller << "\n"
            << tncsim::Transcript::visible(heard);
        EXPECT_EQ(heard.find("Ok - send it.") != std::string::npos, c.partner) << c.caller;
        EXPECT_NE(directory.find("Rig for sale"), std::string::npos) << c.caller << "\n"
                                                                     << tncsim::Transcript::visible(heard);
        if (c.partner) {
            // A neighbour's "<" and "$" fields are the message's.
            EXPECT_NE(directory.find("ALL    WW     W1AW"), std::string::npos) << c.caller << directory;
            EXPECT_NE(bids.find("$1001_N0BBS"), std::string::npos) << c.caller << bids;
        } else {
            EXPECT_NE(heard.find("The sender is you"), std::string::npos) << c.caller;
            EXPECT_EQ(directory.find("W1AW"), std::string::npos) << c.caller << directory;
            EXPECT_NE(directory.find("ALL    WW     " + caller.substr(0, 6)), std::string::npos)
                << c.caller << directory;
            EXPECT_EQ(bids.find("$1001_N0BBS"), std::string::npos) << c.caller << bids;
            EXPECT_EQ(readFile("\\MSG\\1.MSG").find("W1AW"), std::string::npos) << c.caller;
        }
    }
}

// --- sending ------------------------------------------------------------------------------------

// The form the station's callers use: SP to a user at a neighbour BBS, subject, text, /EX.
TEST_F(PbbsCall, SentMessageIsStoredCountedAndRouted) {
    storeBase();
    ASSERT_EQ(call("  wait N0CALL>\n  send SP N0USR @ N0BBS\n  wait ABORT).\n  send Meeting on Friday\n"
                   "  wait to END.\n  send See you there.\n  send 73, Cal\n  send /EX\n  wait N0CALL>\n  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Enter subject TITLE for message #5"), std::string::npos)
        << tncsim::Transcript::visible(heard);
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_NE(directory.find("5     P 21    N0USR  N0BBS  N0CAL   06-01-1992  0: Meeting on Friday\r\n"),
              std::string::npos)
        << directory;
    const std::string message = readFile("\\MSG\\5.MSG");
    EXPECT_NE(message.find("### Id: 5_N0CALL  \r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("### To: N0USR @ N0BBS"), std::string::npos) << message;
    EXPECT_NE(message.find("### Fm: N0CAL\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("See you there.\r\n73, Cal\r\n \r\n"), std::string::npos) << message;
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), messageCountText(5));
    EXPECT_NE(readFile("\\BBS\\RELAY\\BID.NUM").find("5$5_N0CALL"), std::string::npos);
    // Routed: on the neighbour's list, and the mail flag raised for RELAY's next minute.
    EXPECT_EQ(readFile("\\BBS\\MFR\\N0BBS.MFD"), "5\r\n");
    EXPECT_EQ(readFile("\\BBS\\MFR\\MAIL"), "YES\r\n");
    // The block's fields are as the PBBS found them.
    EXPECT_TRUE(block_.partnerCall.empty());
    EXPECT_EQ(block_.forwardMode, 0);
    EXPECT_NE(heard.find("N0CALL>\r73 de N0CALL"), std::string::npos) << tncsim::Transcript::visible(heard);
}

// A caller cannot name another sender, nor give a BID: the station's own BID names it.
TEST_F(PbbsCall, CallerCannotNameAnotherSenderOrBid) {
    ASSERT_EQ(call("  wait N0CALL>\n  send \"sb all @ ww < N0FAKE $77_W1AW\"\n  wait ABORT).\n  send For sale\n"
                   "  wait to END.\n  send A rig.\n  send /EX\n  wait N0CALL>\n  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("The sender is you"), std::string::npos);
    EXPECT_NE(heard.find("The station gives the BID"), std::string::npos);
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_NE(directory.find("1     B 6     ALL    WW     N0CAL   06-01-1992  0: For sale"), std::string::npos)
        << directory;
    EXPECT_EQ(readFile("\\BBS\\RELAY\\BID.NUM"), "1$1_N0CALL\r\n");
    EXPECT_EQ(readFile("\\MSG\\1.MSG").find("W1AW"), std::string::npos);
    EXPECT_EQ(readFile("\\MSG\\1.MSG").find("N0FAKE"), std::string::npos);
    EXPECT_EQ(readFile("\\BBS\\MFR\\N0DEF.MFD"), "1\r\n");
}

// A message the caller abandons with Ctrl-Z in the subject is not stored; the call goes on.
TEST_F(PbbsCall, AbandonedMessageIsNotStoredAndTheCallGoesOn) {
    ASSERT_EQ(call("  wait N0CALL>\n  send SP N0USR @ N0BBS\n  wait ABORT).\n  send \"\x1a\"\n  wait N0CALL>\n"
                   "  send L\n  wait N0CALL>\n  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Message not stored.\rN0CALL>"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("No new messages."), std::string::npos);
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS", "D"}));
}

// The link that drops in the middle of a message: no disconnect command, the hand-back all the same.
TEST_F(PbbsCall, LinkDroppedInTheMiddleOfAMessage) {
    ASSERT_EQ(call("  wait N0CALL>\n  send SP N0USR @ N0BBS\n  wait ABORT).\n  send Subject\n  wait to END.\n"
                   "  send half a text\n  disconnect\n"),
              "MERIDIAN");
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS"}));
    EXPECT_LT(callLasted(), 2 * kMinute);
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find(" N0CAL\r\n"), std::string::npos);
}

// A caller silent in the middle of a message: the reception lets go after 10 minutes, and the
// call ends 10 minutes later with the goodbye.
TEST_F(PbbsCall, CallerSilentInTheMiddleOfAMessage) {
    ASSERT_EQ(call("  wait N0CALL>\n  send SP N0USR @ N0BBS\n  wait ABORT).\n  pause 30m\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Message not stored.\rN0CALL>"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("Nothing from you for 10 minutes"), std::string::npos);
    EXPECT_FALSE(fileExists("\\MSG\\MESSAGE.DAT"));
    EXPECT_GE(callLasted(), 20 * kMinute);
    EXPECT_LT(callLasted(), 22 * kMinute);
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS", "D"}));
}

// --- killing ------------------------------------------------------------------------------------

TEST_F(PbbsCall, KillGoesThroughTheKillRoutineForAllowedNumbersOnly) {
    storeBase();
    ASSERT_EQ(call("  wait N0CALL>\n  send K 4 3 2 9\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Message #9 doesn't exist."), std::string::npos);
    EXPECT_NE(heard.find("Message #3 not TO or FROM you N0CAL."), std::string::npos);
    EXPECT_NE(heard.find("Message #4 killed.\rMessage #2 killed.\r"), std::string::npos)
        << tncsim::Transcript::visible(heard);
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_EQ(occurrences(directory, "\r\n"), 2u) << directory;
    EXPECT_NE(directory.find("1     B"), std::string::npos);
    EXPECT_NE(directory.find("3     P"), std::string::npos);
    EXPECT_FALSE(fileExists("\\MSG\\2.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\4.MSG"));
    EXPECT_TRUE(fileExists("\\MSG\\3.MSG"));
    EXPECT_EQ(readFile("\\MERIDIAN\\COUNT.MSG"), " 2 \r\n");
    // The fields the kill routine used are as they were.
    EXPECT_TRUE(block_.partnerCall.empty());
    EXPECT_TRUE(block_.requesterCall.empty());
}

TEST_F(PbbsCall, KillMineTakesOnlyTheMessagesToTheCaller) {
    storeBase();
    store({'P', "N0CAL", "", "N0XYZ", "Second", {"two"}, ""});
    ASSERT_EQ(call("  wait N0CALL>\n  send KM\n  wait N0CALL>\n  send KM\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Message #2 killed.\rMessage #5 killed.\r"), std::string::npos)
        << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("No messages for you."), std::string::npos);
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_NE(directory.find("4     B 11    ALL    WW     N0CAL"), std::string::npos) << directory;
    EXPECT_EQ(occurrences(directory, "\r\n"), 3u);
}

// A bad number never reaches the kill routine, and no command takes a file name.
TEST_F(PbbsCall, BadKillNumbersKillNothing) {
    storeBase();
    const std::string before = readFile("\\MSG\\MESSAGE.DAT");
    ASSERT_EQ(call("  wait N0CALL>\n  send K 2x\n  wait N0CALL>\n  send K -2\n  wait N0CALL>\n  send K 0002000000\n"
                   "  wait N0CALL>\n  send K 2 2 2 2 2 2 2 2 2 2 2\n  wait N0CALL>\n  send K *.*\n  wait N0CALL>\n"
                   "  send K\n  wait N0CALL>\n  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_EQ(occurrences(heard, "Not a message number"), 4u) << tncsim::Transcript::visible(heard);
    EXPECT_NE(heard.find("At most 10 numbers"), std::string::npos);
    EXPECT_NE(heard.find("K needs a message number"), std::string::npos);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), before);
    EXPECT_TRUE(fileExists("\\MSG\\2.MSG"));
}

// The calls of PBBS.CNF's second-section line 12 may kill any message once they have answered
// the sysop challenge.
TEST_F(PbbsCall, PrivilegedCallerKillsAnothersMessage) {
    storeBase();
    writeFile("\\MERIDIAN\\PBBS.CNF", configurationWithPrivileged("N0BOS,N0OPR"));
    writeFile("\\MERIDIAN\\SYSOP.PWD", std::string(kPassword) + "\r\n");
    machine_.setRandomNumbers(kDraws);
    ASSERT_EQ(call("  wait N0CALL>\n  send SYS\n  wait " + std::string(kChallenge) + "\n  send " + kAnswer +
                       "\n  wait N0CALL>\n  send K 3\n  wait N0CALL>\n  send B\n",
                   "N0OPR"),
              "MERIDIAN");
    EXPECT_NE(heardByCaller("N0OPR").find("Message #3 killed."), std::string::npos);
    EXPECT_FALSE(fileExists("\\MSG\\3.MSG"));
    EXPECT_TRUE(block_.privilegedCalls.empty());  // read for the call, the block left as it was
}

// --- who lists, reads and kills what ------------------------------------------------------------

// LM and RM give mail "to you": to the caller's call, and for one with the sysop's rights (after
// SYS, or at the keyboard) mail to SYSOP too. Nobody else sees the mail to SYSOP.
TEST_F(PbbsCall, MailToSysopForWhoeverHoldsTheSysopsRights) {
    const struct {
        const char* caller;  // nullptr: the operator at the keyboard
        bool answersSys;
        std::string listed;  // the numbers LM lists
    } cases[] = {
        {"N0XYZ", false, "2"}, {"N0THR", false, ""},   {"N0OPR", false, ""},  // a call of line 12 without the answer
        {"N0OPR", true, "1"},  {nullptr, false, "13"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.caller ? c.caller : "keyboard") + (c.answersSys ? " after SYS" : "");
        for (const char* pattern : {"\\MSG\\*.*", "\\BBS\\RELAY\\BID.NUM", "\\MERIDIAN\\COUNT.MSG"})
            skipOnError([&] { machine_.drive().remove(pattern); });
        store({'P', "SYSOP", "", "N0ABC", "For the sysop", {"Text for the sysop"}, ""});
        store({'P', "N0XYZ", "", "N0ABC", "For xyz", {"Text for xyz"}, ""});
        store({'P', "N0CALL", "", "N0ABC", "For the station", {"Text for the station"}, ""});
        store({'B', "ALL", "WW", "N0ABC", "For all", {"Text for all"}, ""});
        std::string heard;
        if (c.caller) {
            writeFile("\\MERIDIAN\\PBBS.CNF", configurationWithPrivileged("N0OPR"));
            writeFile("\\MERIDIAN\\SYSOP.PWD", std::string(kPassword) + "\r\n");
            machine_.setRandomNumbers(kDraws);
            std::string steps = "  wait N0CALL>\n";
            if (c.answersSys)
                steps +=
                    "  send SYS\n  wait " + std::string(kChallenge) + "\n  send " + kAnswer + "\n  wait granted.\n";
            steps += "  wait N0CALL>\n  send LM\n  wait N0CALL>\n  send RM\n  wait N0CALL>\n  send B\n";
            ASSERT_EQ(call(steps, c.caller), "MERIDIAN") << name;
            heard = heardByCaller(c.caller);
        } else {
            machine_.screen().clearAll();
            ASSERT_EQ(atKeyboard("LM\rRM\rB\r"), "MERIDIAN") << name;
            for (int row = 1; row <= 25; ++row) heard += machine_.screen().rowText(row) + "\r";
        }
        for (const std::string number : {"1", "2", "3", "4"}) {
            const bool listed = c.listed.find(number) != std::string::npos;
            EXPECT_EQ(heard.find("\r" + number + "     P ") != std::string::npos, listed)
                << name << " lists message " << number << "\n"
                << tncsim::Transcript::visible(heard);
        }
        EXPECT_EQ(heard.find("Text for the sysop") != std::string::npos, c.listed.find('1') != std::string::npos)
            << name << " reads the sysop's mail with RM\n"
            << tncsim::Transcript::visible(heard);
        EXPECT_EQ(heard.find("4     B "), std::string::npos) << name << ": LM lists only mail to you";
    }
}

// One message of each kind, all from N0ABC: types P, A, T and a letter a sender made up to
// N0XYZ, and a bulletin. The reading rule: bulletins for everyone, every other type for its
// sender and its addressee (and the operator); the killing rule: the sender and the addressee,
// and a caller with the sysop's rights.
TEST_F(PbbsCall, WhoListsReadsAndKillsEachType) {
    const std::string types = "PATXB";
    const struct {
        const char* caller;
        bool answersSys;    // SYS answered right before the commands
        std::string sees;   // the types it lists and reads
        std::string kills;  // the types it kills
    } cases[] = {
        {"N0XYZ", false, "PATXB", "PATX"},  // the bulletin is to ALL
        {"N0XYZ-2", false, "PATXB", "PATX"}, {"N0ABC", false, "PATXB", "PATXB"},
        {"N0THR", false, "B", ""},           {"N0OPR", false, "B", ""},  // a call of line 12 without the answer
        {"N0CALL-5", false, "B", ""},                                    // the own call with an SSID without the answer
        {"N0OPR", true, "B", "PATXB"},       {"N0CALL-5", true, "B", "PATXB"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.caller) + (c.answersSys ? " after SYS" : "");
        // A fresh base for each caller.
        for (const char* pattern : {"\\MSG\\*.*", "\\BBS\\RELAY\\BID.NUM", "\\MERIDIAN\\COUNT.MSG"})
            skipOnError([&] { machine_.drive().remove(pattern); });
        for (const char type : types) {
            store({type,
                   type == 'B' ? "ALL" : "N0XYZ",
                   type == 'B' ? "WW" : "",
                   "N0ABC",
                   std::string("Subject of type ") + type,
                   {std::string("Text of type ") + type},
                   ""});
        }
        writeFile("\\MERIDIAN\\PBBS.CNF",
                  configurationWithPrivileged(std::string(c.caller).find("N0CALL") == 0 ? "" : "N0OPR"));
        writeFile("\\MERIDIAN\\SYSOP.PWD", std::string(kPassword) + "\r\n");
        machine_.setRandomNumbers(kDraws);
        std::string steps = "  wait N0CALL>\n";
        if (c.answersSys)
            steps += "  send SYS\n  wait " + std::string(kChallenge) + "\n  send " + kAnswer + "\n  wait granted.\n";
        steps +=
            "  wait N0CALL>\n  send L 1\n  wait N0CALL>\n  send R 1 2 3 4 5\n  wait N0CALL>\n"
            "  send K 1 2 3 4 5\n  wait N0CALL>\n  send B\n";
        ASSERT_EQ(call(steps, c.caller), "MERIDIAN") << name;
        const std::string heard = heardByCaller(c.caller);
        const std::size_t listing = heard.find("Msg#  T Size:");
        for (std::size_t i = 0; i < types.size(); ++i) {
            const char type = types[i];
            const std::string number = std::to_string(i + 1);
            const bool sees = c.sees.find(type) != std::string::npos;
            const bool kills = c.kills.find(type) != std::string::npos;
            const std::string line = "\r" + number + "     " + type + " ";
            EXPECT_EQ(listing != std::string::npos && heard.find(line, listing) != std::string::npos, sees)
                << name << " lists type " << type << "\n"
                << tncsim::Transcript::visible(heard);
            EXPECT_EQ(heard.find(std::string("Text of type ") + type) != std::string::npos, sees)
                << name << " reads type " << type;
            EXPECT_EQ(heard.find("Message #" + number + " is personal mail") != std::string::npos, !sees)
                << name << " is refused type " << type;
            EXPECT_EQ(heard.find("Message #" + number + " killed.") != std::string::npos, kills)
                << name << " kills type " << type;
            EXPECT_EQ(fileExists(storepath::messageFile(static_cast<long>(i + 1))), !kills)
                << name << " kills type " << type;
        }
    }
}

// The operator at the keyboard (F4) kills any message without a challenge or a password file.
TEST_F(PbbsCall, OperatorAtTheKeyboardKeepsTheRightsWithoutAPasswordFile) {
    storeBase();
    for (const char key : std::string("B\r")) machine_.pressKeyWhenShown("Message #1 killed.", std::string(1, key));
    ASSERT_EQ(atKeyboard("SYS\rK 3 1\r"), "MERIDIAN");
    const std::string screen = machine_.screen().text();
    EXPECT_NE(screen.find("At the keyboard you have the sysop's rights."), std::string::npos) << screen;
    EXPECT_FALSE(fileExists("\\MSG\\3.MSG"));
    EXPECT_FALSE(fileExists("\\MSG\\1.MSG"));
}

// --- the sysop challenge ------------------------------------------------------------------------

struct SysopCase {
    const char* name;
    const char* caller;
    const char* privileged;               // PBBS.CNF second-section line 12
    std::optional<std::string> password;  // SYSOP.PWD's content; nullopt for no file
    std::string steps;                    // after the greeting's prompt; K 3 follows
    std::vector<std::string> heard;       // in this order
    bool kills;                           // message 3 (N0XYZ's personal mail) goes
    const char* logged;                   // a WHO.CON line holds it; "" for none
};

std::ostream& operator<<(std::ostream& out, const SysopCase& c) {
    return out << c.name;
}

const std::string kSys = std::string("  send SYS\n  wait ") + kChallenge + "\n";
const std::string kPasswordLine = std::string(kPassword) + "\r\n";
const char* const kWrong = "Wrong answer: no sysop rights.";

const SysopCase kSysopCases[] = {
    {"RightAnswer",
     "N0OPR",
     "N0BOS,N0OPR",
     kPasswordLine,
     kSys + "  send " + kAnswer + "\n  wait N0CALL>\n",
     {kChallenge, "Sysop rights granted.", "Message #3 killed."},
     true,
     "N0OPR has the sysop's rights"},
    {"RightAnswerWithBlanksAndAnSsid",
     "N0OPR-3",
     "N0OPR",
     kPasswordLine,
     kSys + "  send \"  " + kAnswer + " \"\n  wait N0CALL>\n",
     {"Sysop rights granted."},
     true,
     "N0OPR-3 has"},
    {"WrongAnswer",
     "N0OPR",
     "N0OPR",
     kPasswordLine,
     kSys + "  send xTw1R\n  wait N0CALL>\n",
     {kWrong, "Message #3 not TO or FROM you"},
     false,
     "N0OPR gave a wrong answer to SYS."},
    // Wrong in its first character or in its length: the same answer, no hint where.
    {"WrongFirstCharacter",
     "N0OPR",
     "N0OPR",
     kPasswordLine,
     kSys + "  send yTw1Q\n  wait N0CALL>\n",
     {kWrong, "not TO or FROM you"},
     false,
     "wrong answer"},
    {"AnswerTooLong",
     "N0OPR",
     "N0OPR",
     kPasswordLine,
     kSys + "  send " + std::string(kAnswer) + "Q\n  wait N0CALL>\n",
     {kWrong},
     false,
     "wrong answer"},
    {"TheWholePasswordIsNoAnswer",
     "N0OPR",
     "N0OPR",
     kPasswordLine,
     kSys + "  send " + std::string(kPassword) + "\n  wait N0CALL>\n",
     {kWrong},
     false,
     "wrong answer"},
    // The line after the numbers is the answer, never a command.
    {"ACommandAsTheAnswer",
     "N0OPR",
     "N0OPR",
     kPasswordLine,
     kSys + "  send K 3\n  wait N0CALL>\n",
     {kWrong, "not TO or FROM you"},
     false,
     "wrong answer"},
    {"NoPasswordFile",
     "N0OPR",
     "N0OPR",
     std::nullopt,
     "  send SYS\n  wait N0CALL>\n",
     {"No sysop rights over the air at this station.", "not TO or FROM you"},
     false,
     ""},
    {"EmptyPasswordFile",
     "N0OPR",
     "N0OPR",
     std::string("\r\n"),
     "  send SYS\n  wait N0CALL>\n",
     {"No sysop rights over the air at this station."},
     false,
     ""},
    {"PasswordTooShort",
     "N0OPR",
     "N0OPR",
     std::string("abc1234\r\n"),
     "  send SYS\n  wait N0CALL>\n",
     {"No sysop rights over the air at this station."},
     false,
     ""},
    {"NotAPrivilegedCall",
     "N0CAL",
     "N0OPR",
     kPasswordLine,
     "  send SYS\n  wait N0CALL>\n",
     {"SYS is for the station's sysop.", "not TO or FROM you"},
     false,
     ""},
    {"OwnCallWithAnSsidWithoutTheAnswer",
     "N0CALL-5",
     "",
     kPasswordLine,
     "",
     {"Message #3 not TO or FROM you N0CALL."},
     false,
     ""},
    {"OwnCallWithAnSsidAndTheAnswer",
     "N0CALL-5",
     "",
     kPasswordLine,
     kSys + "  send " + kAnswer + "\n  wait N0CALL>\n",
     {"Sysop rights granted.", "Message #3 killed."},
     true,
     "N0CALL-5 has the sysop's rights"},
    {"ThreeTriesThenNoMore",
     "N0OPR",
     "N0OPR",
     kPasswordLine,
     kSys + "  send a\n  wait N0CALL>\n" + kSys + "  send b\n  wait N0CALL>\n" + kSys +
         "  send c\n  wait N0CALL>\n  send SYS\n  wait N0CALL>\n",
     {kWrong, kWrong, kWrong, "No more tries in this call.", "not TO or FROM you"},
     false,
     "wrong answer"},
};

class SysopChallenge : public PbbsCall, public ::testing::WithParamInterface<SysopCase> {};

TEST_P(SysopChallenge, Runs) {
    const SysopCase& c = GetParam();
    storeBase();
    writeFile("\\MERIDIAN\\PBBS.CNF", configurationWithPrivileged(c.privileged));
    if (c.password) writeFile("\\MERIDIAN\\SYSOP.PWD", *c.password);
    // The same draws for every challenge of the call.
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 4; ++i) draws.insert(draws.end(), kDraws.begin(), kDraws.end());
    machine_.setRandomNumbers(draws);
    ASSERT_EQ(call("  wait N0CALL>\n" + c.steps + "  send K 3\n  wait N0CALL>\n  send B\n", c.caller), "MERIDIAN");
    const std::string heard = heardByCaller(c.caller);
    std::size_t from = 0;
    for (const std::string& text : c.heard) {
        const std::size_t at = heard.find(text, from);
        EXPECT_NE(at, std::string::npos) << "\"" << text << "\" in\n" << tncsim::Transcript::visible(heard);
        if (at != std::string::npos) from = at + text.size();
    }
    EXPECT_EQ(fileExists("\\MSG\\3.MSG"), !c.kills);
    const std::string who = readFile("\\MERIDIAN\\WHO.CON");
    if (*c.logged != '\0') {
        EXPECT_NE(who.find(c.logged), std::string::npos) << who;
    }
    // Neither the password nor the answer is ever sent, shown or logged.
    for (const std::string& secret : {std::string(kPassword), std::string(kAnswer)}) {
        EXPECT_EQ(heard.find(secret), std::string::npos) << secret;
        EXPECT_EQ(who.find(secret), std::string::npos) << secret << " in " << who;
        EXPECT_EQ(machine_.screen().text().find(secret), std::string::npos) << secret;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SysopChallenge, ::testing::ValuesIn(kSysopCases),
                         [](const auto& param) { return std::string(param.param.name); });

// No command a caller has gives out the password file: its name in every place a command takes
// text, and every reading command.
TEST_F(PbbsCall, NoCommandReadsThePasswordFile) {
    storeBase();
    writeFile("\\MERIDIAN\\SYSOP.PWD", kPasswordLine);
    std::string steps = "  wait N0CALL>\n";
    for (const char* line : {"R ..\\\\MERIDIAN\\\\SYSOP.PWD", "R SYSOP.PWD", "R 1 2 3 4", "RM", "LL 50", "L 1", "LB",
                             "L@ SYSOP", "L< SYSOP", "L> SYSOP", "I", "I SYSOP.PWD", "H", "K SYSOP.PWD",
                             "N ..\\\\MERIDIAN\\\\SYSOP.PWD", "L", "SYS"}) {
        steps += "  send " + std::string(line) + "\n  wait N0CALL>\n";
    }
    steps += "  send SP N0XYZ @ SYSOP.PWD\n  pause 5\n  send \"\x1a\"\n  wait N0CALL>\n  send B\n";
    ASSERT_EQ(call(steps, "N0XYZ"), "MERIDIAN");
    const std::string heard = heardByCaller("N0XYZ");
    EXPECT_NE(heard.find("73 de N0CALL"), std::string::npos) << tncsim::Transcript::visible(heard);
    EXPECT_EQ(heard.find(kPassword), std::string::npos) << tncsim::Transcript::visible(heard);
    for (const char* part : {"Tr1x", "Q9zPw"}) EXPECT_EQ(heard.find(part), std::string::npos) << part;
}

// MERIDIAN hands over without the reception's refusal answers; the program takes them from
// PBBS.CNF, and a refusal is never an empty line when the file has none.
TEST_F(PbbsCall, ARejectedMessageGetsTheStationsRefusalAnswer) {
    writeFile("\\BBS\\RELAY\\REJECT.MSG", "SB SALE\r\n");
    for (const auto& [line18, answer] : {std::pair<std::string, std::string>{"NO - not here", "NO - not here"},
                                         std::pair<std::string, std::string>{"", "NO"}}) {
        std::string configuration = "first section\r\n*** EOF\r\n";
        for (int line = 1; line <= 30; ++line) configuration += (line == 18 ? line18 : std::string("x")) + "\r\n";
        writeFile("\\MERIDIAN\\PBBS.CNF", configuration);
        ASSERT_EQ(call("  wait N0CALL>\n  send SB SALE @ WW\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
        const std::string heard = heardByCaller();
        EXPECT_NE(heard.find("\r" + answer + "\r"), std::string::npos) << line18 << tncsim::Transcript::visible(heard);
        EXPECT_EQ(heard.find("Enter subject"), std::string::npos) << tncsim::Transcript::visible(heard);
    }
}

// --- the caller's records across calls -------------------------------------------------------------

TEST_F(PbbsCall, NameAndLastListedAreKeptAcrossCalls) {
    storeBase();
    ASSERT_EQ(call("  wait N0CALL>\n  send N Ann\n  wait N0CALL>\n  send L\n  wait N0CALL>\n  send B\n", "N0CAL-7"),
              "MERIDIAN");
    EXPECT_NE(heardByCaller("N0CAL-7").find("Thank you, Ann."), std::string::npos);
    EXPECT_EQ(readFile("\\BBS\\NAME\\N0CAL.USR"), "Ann\r\n4\r\n");

    const long fifth = store({'B', "ALL", "USA", "N0BBS", "Later news", {"news"}, "$1005_N0BBS"});
    ASSERT_EQ(call("  wait N0CALL>\n  send L\n  wait N0CALL>\n  send L\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    EXPECT_NE(heard.find("Welcome to N0CALL's PBBS, Ann."), std::string::npos) << tncsim::Transcript::visible(heard);
    const std::size_t listing = heard.find("Msg#  T Size:");
    ASSERT_NE(listing, std::string::npos);
    EXPECT_NE(heard.find(std::to_string(fifth) + "     B 4     ALL    USA", listing), std::string::npos);
    EXPECT_EQ(heard.find("Club meeting", listing), std::string::npos);
    EXPECT_NE(heard.find("No new messages.", listing), std::string::npos);
    EXPECT_EQ(readFile("\\BBS\\NAME\\N0CAL.USR"), "Ann\r\n5\r\n");
}

TEST(CallerRecords, FileNamesOnlyFromValidatedCallsigns) {
    const struct {
        const char* call;
        const char* file;  // "" for none
    } cases[] = {
        {"N0CAL", "\\BBS\\NAME\\N0CAL.USR"},
        {"n0cal", "\\BBS\\NAME\\N0CAL.USR"},
        {"Q9XYZ", "\\BBS\\NAME\\Q9XYZ.USR"},
        {"", ""},
        {"N0CALLX", ""},
        {"..\\X1", ""},
        {"N0C/L", ""},
        {"N0CA.", ""},
        {"UNKNOWN", ""},
        {"123456", ""},
        {"N0*", ""},
        {"CON1 ", ""},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> file = callerRecordFile(c.call);
        EXPECT_EQ(file.value_or(""), c.file) << c.call;
    }
    EXPECT_EQ(parseCallerRecord("Ann\r\n12\r\n").lastListed, 12);
    EXPECT_EQ(parseCallerRecord("Ann\r\n-3\r\n").lastListed, 0);
    EXPECT_EQ(parseCallerRecord("").name, "");
    EXPECT_EQ(cleanCallerName("  Ann-Marie O'Neil |B\x03 and more words "), "Ann-Marie O'Neil B a");
}

// A name typed with characters a file name would take is kept as a name only, and a caller
// whose call is no callsign gets no file at all.
TEST_F(PbbsCall, NameFromAnUnusualCallerIsNotStored) {
    ASSERT_EQ(call("  wait N0CALL>\n  send N ..\\\\..\\\\X\n  wait N0CALL>\n  send B\n", "NOCALL"), "MERIDIAN");
    EXPECT_NE(heardByCaller("NOCALL").find("Your name could not be kept."), std::string::npos);
    EXPECT_FALSE(fileExists("\\BBS\\NAME"));
}

// --- information and the call limit --------------------------------------------------------------

TEST_F(PbbsCall, InformationTextFromTheOperatorOrTheDefault) {
    ASSERT_EQ(call("  wait N0CALL>\n  send I\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    EXPECT_NE(heardByCaller().find("This is N0CALL's PBBS."), std::string::npos);
    writeFile("\\MERIDIAN\\INFO.TXT", "N0CALL in Springfield.\r\nForwarding at 25 past.\r\n");
    ASSERT_EQ(call("  wait N0CALL>\n  send i\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    EXPECT_NE(heardByCaller().find("N0CALL in Springfield.\rForwarding at 25 past.\rN0CALL>"), std::string::npos);
}

TEST_F(PbbsCall, CallLastsAtMostTheTimeSet) {
    writeFile("\\MERIDIAN\\PBBS.SET", "5\r\n");
    std::string steps = "  wait N0CALL>\n";
    for (int i = 0; i < 6; ++i) steps += "  pause 2m\n  send I\n";
    ASSERT_EQ(call(steps), "MERIDIAN");
    EXPECT_NE(heardByCaller().find("Your call has lasted 5 minutes, the longest a call may"), std::string::npos);
    EXPECT_GE(callLasted(), 5 * kMinute);
    EXPECT_LT(callLasted(), 6 * kMinute);
    EXPECT_EQ(commandsDuringTheCall(), (std::vector<std::string>{"", "CONVERS", "D"}));
}

TEST_F(PbbsCall, BadCallLimitMeansAnHourAndIsShown) {
    writeFile("\\MERIDIAN\\PBBS.SET", "sixty\r\n");
    std::string steps = "  wait N0CALL>\n";
    for (int i = 0; i < 8; ++i) steps += "  pause 9m\n  send I\n";
    ASSERT_EQ(call(steps), "MERIDIAN");
    EXPECT_NE(heardByCaller().find("Your call has lasted 60 minutes"), std::string::npos);
    EXPECT_GE(callLasted(), 60 * kMinute);
    EXPECT_LT(callLasted(), 61 * kMinute);
}

TEST(PbbsSettings, CallLimitValues) {
    const struct {
        std::optional<std::string> file;
        int minutes;
        bool bad;
    } cases[] = {
        {std::nullopt, 60, false}, {"", 60, false},       {"\r\n", 60, false}, {"30\r\n", 30, false},
        {" 5 ", 5, false},         {"1440", 1440, false}, {"1441", 60, true},  {"0", 60, true},
        {"-5", 60, true},          {"abc", 60, true},     {"12.5", 60, true},  {"99999999999", 60, true},
    };
    for (const auto& c : cases) {
        const CallLimit limit = parseCallLimit(c.file);
        EXPECT_EQ(limit.minutes, c.minutes) << c.file.value_or("(none)");
        EXPECT_EQ(limit.bad, c.bad) << c.file.value_or("(none)");
    }
    EXPECT_EQ(infoLines(std::nullopt, "N0CALL", "Springfield").front(), "This is N0CALL's PBBS, Springfield.");
    EXPECT_EQ(infoLines(std::string("\r\n \r\n"), "N0CALL", "").front(), "This is N0CALL's PBBS.");
    EXPECT_EQ(infoLines(std::string(500, 'x'), "N0CALL", "").front().size(), 255u);
}

// --- the operator at the keyboard ------------------------------------------------------------------

TEST_F(PbbsCall, OperatorUsesTheSameCommandsAtTheKeyboard) {
    storeBase();
    // The kill routine empties the keyboard buffer: the next keys come once its answer shows.
    for (const char key : std::string("R 2\rL\rB\r"))
        machine_.pressKeyWhenShown("Message #3 killed.", std::string(1, key));
    ASSERT_EQ(atKeyboard("K 3\r"), "MERIDIAN");
    // The operator may kill and read anyone's mail.
    EXPECT_FALSE(fileExists("\\MSG\\3.MSG"));
    const std::string screen = machine_.screen().text();
    EXPECT_NE(screen.find("Message #3 killed."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Hello Cal"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Msg#  T Size:"), std::string::npos) << screen;
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find(" N0CALL (operator)\r\n"), std::string::npos);
    EXPECT_EQ(block_.quietMode, 0);
    EXPECT_EQ(block_.warmStart, 1);
    EXPECT_LT(callLasted(), 10 * kSecond);
}

TEST_F(PbbsCall, OperatorSendsAMessageFromTheKeyboard) {
    ASSERT_EQ(atKeyboard("SP N0USR @ N0BBS\rMeeting\rSee you.\r/EX\rB\r"), "MERIDIAN");
    const std::string directory = readFile("\\MSG\\MESSAGE.DAT");
    EXPECT_NE(directory.find("1     P 8     N0USR  N0BBS  N0CALL  06-01-1992  0: Meeting"), std::string::npos)
        << directory << machine_.screen().text();
    EXPECT_EQ(readFile("\\BBS\\MFR\\N0BBS.MFD"), "1\r\n");
}

// Every line of the help fits a terminal of 80 columns (one of 80 characters wraps on many),
// and the help names CB, which the reception tells a sender to use.
TEST_F(PbbsCall, HelpLinesFitEightyColumns) {
    ASSERT_EQ(call("  wait N0CALL>\n  send H\n  wait N0CALL>\n  send B\n"), "MERIDIAN");
    const std::string heard = heardByCaller();
    const std::size_t from = heard.find("Commands (upper or lower case");
    const std::size_t to = heard.find("H or ?     this help");
    ASSERT_NE(from, std::string::npos) << tncsim::Transcript::visible(heard);
    ASSERT_NE(to, std::string::npos) << tncsim::Transcript::visible(heard);
    std::size_t lines = 0;
    for (std::size_t start = from; start <= to;) {
        const std::size_t end = heard.find('\r', start);
        const std::string line = heard.substr(start, end - start);
        EXPECT_LE(line.size(), 79u) << line;
        ++lines;
        start = end + 1;
    }
    EXPECT_GE(lines, 20u);
    EXPECT_NE(heard.find("\rCB call "), std::string::npos) << tncsim::Transcript::visible(heard);
}

// CB answers from the station's address tables, as a caller needs it for an S line.
TEST_F(PbbsCall, AddressLookupOverTheAir) {
    writeFile("\\BBS\\RELAY\\ADDRESS.BBS", "N0USR @ N0BBS.#NCA.CA.USA.NA\r\n");
    ASSERT_EQ(call("  wait N0CALL>\n  send CB N0USR\n  wait N0CALL>\n  send cb n0bbs\n  wait N0CALL>\n"
                   "  send CB N0ZZZ\n  wait N0CALL>\n  send CB\n  wait N0CALL>\n  send B\n"),
              "MERIDIAN");
    const std::string heard = heardByCaller();
    std::size_t at = 0;
    for (const std::string text : {"\rN0USR @ N0BBS.#NCA.CA.USA.NA\rN0CALL>", "\rN0BBS.#NCA.CA.USA.NA\rN0CALL>",
                                   "\rNo address for N0ZZZ in this station's address tables.\rN0CALL>",
                                   "\rCB needs one call: CB N0CALL\rN0CALL>"}) {
        at = heard.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << "\n" << tncsim::Transcript::visible(heard);
        if (at == std::string::npos) break;
    }
}

// F4's message entry reads as a caller's does: the prompt that says how the text ends, and the
// subject once, as typed.
TEST_F(PbbsCall, OperatorIsToldHowToEndTheTextAndSeesTheSubjectOnce) {
    ASSERT_EQ(atKeyboard("SP N0USR @ N0BBS\rMeeting\rSee you.\r/EX\rB\r"), "MERIDIAN");
    const std::string screen = machine_.screen().text();
    EXPECT_NE(screen.find("Enter message, (CTRL-Z) or (/EX) to END."), std::string::npos) << screen;
    std::size_t subjectRows = 0;
    for (int rowNumber = 1; rowNumber <= 25; ++rowNumber) {
        std::string row = machine_.screen().rowText(rowNumber);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        if (row == "Meeting") ++subjectRows;
    }
    EXPECT_EQ(subjectRows, 1u) << screen;
}

// The operator who walks away in the middle of a message: the reception lets the message go
// after the same ten minutes, and the program hands back after ten more; nothing is stored.
TEST_F(PbbsCall, OperatorAwayInTheMiddleOfAMessageStillEndsTheCall) {
    ASSERT_EQ(atKeyboard("SP N0USR @ N0BBS\rMeeting\rSee you"), "MERIDIAN");
    EXPECT_GE(callLasted(), 20 * kMinute);
    EXPECT_LT(callLasted(), 22 * kMinute);
    EXPECT_EQ(readFile("\\MSG\\MESSAGE.DAT"), "");
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find(" N0CALL (operator)\r\n"), std::string::npos);
}

TEST_F(PbbsCall, OperatorAwayFromTheKeyboardForTenMinutes) {
    ASSERT_EQ(atKeyboard("L"), "MERIDIAN");
    EXPECT_GE(callLasted(), 10 * kMinute);
    EXPECT_LT(callLasted(), 11 * kMinute);
    EXPECT_NE(readFile("\\MERIDIAN\\WHO.CON").find(" N0CALL (operator)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace meridian

namespace meridian {
namespace {

// A line far longer than the machine's channel buffer (it hands such a line over in pieces):
// dropped whole, answered once, and the next line is taken as it comes.
TEST(PbbsLongLine, LineLongerThanTheChannelBufferIsDroppedWhole) {
    const std::filesystem::path root = freshTestRoot("meridian_pbbs_");
    testing::NeighbourBbs caller;
    {
        sim::SimMachine machine(root, LocalTime{1992, 6, 1, 12, 0, 0, 0});
        machine.drive().makeDirectory("\\MERIDIAN");
        machine.drive().changeDirectory("\\MERIDIAN");
        machine.attach("COM1", caller);
        machine.openChannel(1, "COM1:9600,N,8,1");
        caller.when("N0CALL>", std::string(100'000, 'K') + " 2\r");
        caller.when("N0CALL>", "LB\r");
        caller.when("N0CALL>", "B\r");
        caller.giveUpAt = machine.nowMicros() + 30 * kMinute;
        HandoverBlock block;
        block.ownCall = "N0CALL";
        block.connectText = "*** CONNECTED to";
        block.disconnectText = "*** DISCONNECTED";
        block.commandLine = "*** CONNECTED to N0CAL\r";
        try {
            runPbbs(machine, block);
        } catch (const HandOver& handOver) {
            EXPECT_EQ(handOver.program, "MERIDIAN");
        }
        machine.detach("COM1");
    }
    EXPECT_EQ(occurrences(caller.heard, "Line too long"), 1u) << caller.heard;
    EXPECT_NE(caller.heard.find("No messages."), std::string::npos) << caller.heard;
    EXPECT_NE(caller.heard.find("73 de N0CALL"), std::string::npos) << caller.heard;
    EXPECT_EQ(caller.heard.find("Unknown command"), std::string::npos) << caller.heard;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace
}  // namespace meridian
