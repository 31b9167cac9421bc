// A scratch F6FBB (Debian's `fbb`) for the tests and benchmarks that need a real neighbour BBS:
// the package's sample configuration with the station as its one neighbour, every file in one
// directory, the bulletins given imported at its start. FBB forwards them over its telnet
// call-out, which tncsim's caller port turns into a station calling the TNC.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../host_files.h"

namespace meridian::e2e {

inline const char* const kFbbProgram = "/usr/sbin/xfbbd";
inline const char* const kFbbSamples = "/etc/ax25/fbb";
// FBB's telnet port (0x18EC), its console port, and tncsim's caller port FBB calls out to.
inline const char* const kFbbTelnetPortHex = "18EC";
inline const int kFbbConsolePort = 6381;
inline const int kCallerPort = 6382;

inline bool fbbInstalled() { return ::access(kFbbProgram, X_OK) == 0 && std::filesystem::exists(kFbbSamples); }

// `importText` is FBB's import file: S lines, subjects, bodies, each message ended by /EX.
class ScratchFbb {
public:
    ScratchFbb(std::filesystem::path dir, const std::string& importText) : dir_(std::move(dir)) {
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
        write("mail/mail.in", importText);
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
    // The xfbbd process itself (the shell that started it is the group's leader); -1 when it
    // is not (yet) running.
    pid_t fbbPid() const {
        if (pid_ <= 0) return -1;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (::getpgid(pid) == pid_ && readHostFile(entry.path() / "comm") == "xfbbd\n") return pid;
        }
        return -1;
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

}  // namespace meridian::e2e
