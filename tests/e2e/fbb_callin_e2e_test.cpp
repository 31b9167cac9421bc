// The real executables against a real F6FBB (Debian's `fbb`, skipped when it is not installed):
// a scratch FBB instance in the test's directory forwards two bulletins to the station over its
// telnet call-out, which tncsim's caller port turns into a station calling the TNC. FBB waits
// for the station's identifier, gives its own, offers its bulletins with their BIDs, says "F>";
// relay's linked run sends the station's personal mail for FBB over the same link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/real_station.h"
#include "store/store.h"

namespace meridian::e2e {
namespace {

const char* const kFbbProgram = "/usr/sbin/xfbbd";
const char* const kFbbSamples = "/etc/ax25/fbb";
// FBB's telnet port (0x18EC), its console port, and tncsim's caller port FBB calls out to.
const char* const kFbbTelnetPortHex = "18EC";
const int kFbbConsolePort = 6381;
const int kCallerPort = 6382;

// A scratch FBB: the package's sample configuration with the station as its one neighbour BBS,
// every file in `dir`, two bulletins to import at its start.
class ScratchFbb {
public:
    explicit ScratchFbb(std::filesystem::path dir) : dir_(std::move(dir)) {
        const std::filesystem::path conf = dir_ / "conf";
        std::filesystem::create_directories(dir_);
        std::filesystem::copy(kFbbSamples, conf, std::filesystem::copy_options::recursive);
        std::filesystem::remove(conf / "fbbopt.conf");
        const std::string d = dir_.string();
        write("conf/fbb.conf",
              "version = FBB7.0.11\ncallsign = Q2XYZ.#NCA.CA.USA.NA\nssid = 0\nqraloc = CM87XX\n"
              "city = Rivertown\nname = Test\nsysop = Q2XYZ\n"
              "data = " +
                  d + "/data\nconfig = " + d + "/conf\nmessages = " + d +
                  "/mail\n"
                  "compressed = " +
                  d + "/binmail\nfbbdos = *,*," + d +
                  "/fbbdos,*,*,*,*,*\n"
                  "yapp = " +
                  d + "/fbbdos/yapp\ndocs = " + d +
                  "/docs\n"
                  "pg = /usr/lib/x86_64-linux-gnu/fbb/pg\nfdir = /usr/lib/x86_64-linux-gnu/fbb/filter\n"
                  "sdir = /usr/lib/x86_64-linux-gnu/fbb/server\ntdir = /usr/lib/x86_64-linux-gnu/fbb/tool\n"
                  "import = " +
                  d +
                  "/mail/mail.in\nlogs = OK\ntest = NO\nfbbfwd = OK 160\nfbbcomp = OK 3\n"
                  "askinfo = OK\nmask = 3616\nsecurity = 0 4 59\nwarning = 255\nhousekeeping = 2\n"
                  "timeout = 10 20\nmaxdownload = 0 0\nlocaltime = 0\nbeacon = 8\nscroll = 1500 1500 1500\n"
                  "fwdheader = [$c] $$:$R\nmaxbids = 30000\nlifetime = 30\nzipcode = 00000\n"
                  "unprotoes = 500 5 P\n");
        // One telnet port; its forward starts every minute.
        write("conf/port.sys",
              std::string("#\n 1      1\n#\n 1   9         ") + kFbbTelnetPortHex +
                  "         0\n#\n 1   4    1   0        250   2     4     10     00/01   TUY   Telnet\n#\n");
        write("conf/forward.sys",
              "#\nA N0CALL\nP A\nC C N0CALL 127.0.0.1 " + std::to_string(kCallerPort) +
                  "\nB N0CALL\nG WW\nG USA\nG ALL\n-----------\n");
        write("conf/reject.sys", "#\n");
        // The station is a BBS FBB knows.
        std::string bbs = readHostFile(conf / "bbs.sys");
        const std::size_t slot = bbs.find("\n02 ");
        if (slot != std::string::npos) bbs.insert(slot + 4, "N0CALL");
        write("conf/bbs.sys", bbs);
        for (const char* sub : {"data/wp", "data/sat", "docs", "fbbdos/yapp"})
            std::filesystem::create_directories(dir_ / sub);
        for (int i = 0; i <= 9; ++i) {
            std::filesystem::create_directories(dir_ / "mail" / ("mail" + std::to_string(i)));
            std::filesystem::create_directories(dir_ / "binmail" / ("mail" + std::to_string(i)));
        }
        write("mail/mail.in",
              "SB ALL @ WW < Q2XYZ $4001_Q2XYZ\r\nNet tonight\r\nThe traffic net meets at nine.\r\n/EX\r\n"
              "SB ALL @ USA < Q2XYZ $4002_Q2XYZ\r\nSwap meet\r\nSaturday morning at the school.\r\n/EX\r\n");
    }
    ~ScratchFbb() { stop(); }

    // FBB answers the questions of its first start ("Creating file ... (Y/N) ?") with Y.
    bool start() {
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::chdir(dir_.c_str());
            ::setenv("FBBCONF", (dir_ / "conf" / "fbb.conf").c_str(), 1);
            const std::string command = std::string("yes Y | exec ") + kFbbProgram + " -p " +
                std::to_string(kFbbConsolePort) + " > xfbbd.log 2>&1";
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 50 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(100'000);
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Every message file FBB holds, joined.
    std::string messages() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "mail")) {
            if (entry.is_regular_file() && entry.path().extension() == ".mes") all += readHostFile(entry.path());
        }
        return all;
    }

private:
    void write(const std::string& relative, const std::string& text) {
        std::ofstream(dir_ / relative, std::ios::binary) << text;
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(FbbCallsIn, ItForwardsItsBulletinsWithTheirBidsAndTakesTheStationsMail) {
    if (::access(kFbbProgram, X_OK) != 0 || !std::filesystem::exists(kFbbSamples)) {
        GTEST_SKIP() << "F6FBB (the Debian package fbb) is not installed";
    }
    RealStation station(MERIDIAN_BIN_DIR, MERIDIAN_SOURCE_DIR, "set radiobaud 9600\n");
    // The sample station's personal message, addressed here to a user at FBB and listed for it.
    const std::filesystem::path example = std::filesystem::path(MERIDIAN_SOURCE_DIR) / "examples" / "station";
    for (const char* file : {"MSG/1.MSG", "MSG/MESSAGE.DAT", "MSG/MESSAGE.FWD", "MSG/MESSAGE.CNT", "BBS/MFR/MAIL"}) {
        station.writeFile(file, replaced(readHostFile(example / file), "N0BBS", "Q2XYZ"));
    }
    station.writeFile("BBS/MFR/Q2XYZ.MFD", readHostFile(example / "BBS/MFR/N0BBS.MFD"));
    station.writeFile("MERIDIAN/COUNT.MSG", " 1\r\n");
    station.writeFile("MERIDIAN/RELAY.BBS", "N0FAR  N0FAR WW USA\r\nQ2XYZ  Q2XYZ\r\n");
    station.writeFile("MERIDIAN/MAIL.HLD", "Y\r\n");
    station.addTncsimArguments({"--caller", "Q2XYZ@127.0.0.1:" + std::to_string(kCallerPort)});
    ASSERT_TRUE(station.startTncsim());
    ASSERT_TRUE(station.startMeridian());
    ASSERT_TRUE(station.waitForDebug("console: PBBS-ready mode", 1, 30)) << station.debugText();

    ScratchFbb fbb(station.dir() / "fbb");
    ASSERT_TRUE(fbb.start());
    // FBB forwards at the start of a minute.
    ASSERT_TRUE(station.waitForDebug("console: hand-over to PBBS", 1, 150))
        << station.debugText() << station.transcript();
    ASSERT_TRUE(station.waitForDebug("console: main loop after a warm start", 1, 120))
        << station.debugText() << station.transcript();

    const std::string transcript = station.transcript();
    // FBB took the station for a BBS: its identifier after the station's, its S lines with BIDs.
    const std::size_t ours = transcript.find("Q2XYZ heard [PU-4.37-HNB$]");
    const std::size_t theirs = transcript.find("Q2XYZ sent [FBB-");
    ASSERT_NE(ours, std::string::npos) << transcript;
    ASSERT_NE(theirs, std::string::npos) << transcript;
    EXPECT_LT(ours, theirs) << transcript;
    EXPECT_NE(transcript.find("Q2XYZ sent SB ALL @ WW < Q2XYZ $4001_Q2XYZ"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Q2XYZ sent F>"), std::string::npos) << transcript;

    // Stored as FBB's bulletins: their author, their subjects, their BIDs.
    const std::filesystem::path root = station.root();
    int bulletins = 0;
    for (const std::string& line : splitLines(readHostFile(root / "MSG/MESSAGE.DAT"))) {
        if (line.find("0: Net tonight") == std::string::npos && line.find("0: Swap meet") == std::string::npos)
            continue;
        ++bulletins;
        EXPECT_NE(line.find(" B "), std::string::npos) << line;
        EXPECT_NE(line.find(" Q2XYZ "), std::string::npos) << line;
    }
    EXPECT_EQ(bulletins, 2) << readHostFile(root / "MSG/MESSAGE.DAT");
    const std::string bids = readHostFile(root / "BBS/RELAY/BID.NUM");
    EXPECT_NE(bids.find("$4001_Q2XYZ"), std::string::npos) << bids;
    EXPECT_NE(bids.find("$4002_Q2XYZ"), std::string::npos) << bids;

    // The station's mail for FBB went out in the reverse turn and FBB holds it.
    EXPECT_NE(transcript.find("Q2XYZ heard SP N0BOB @ Q2XYZ"), std::string::npos) << transcript;
    EXPECT_FALSE(std::filesystem::exists(root / "BBS/MFR/Q2XYZ.MFD"));
    EXPECT_NE(fbb.messages().find("Bob, same time on 40 m tonight? I will call on 7.074."), std::string::npos)
        << fbb.messages();
}

}  // namespace
}  // namespace meridian::e2e
