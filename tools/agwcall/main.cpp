// agwcall: a caller on a soundcard modem's AGW port. Registers a call, connects to a station
// (or, without --connect, waits for one to connect), sends each line of standard input with a
// carriage return, and prints what the far station sends (carriage returns as new lines).
// Ends when the far station disconnects, or when input has ended and the link has been quiet
// for --quiet seconds; a link not made within --timeout seconds is an error (status 1).
//   agwcall --agw HOST:PORT --call CALL [--connect CALL [--via DIGI[,DIGI...]]]
//           [--timeout SECONDS] [--quiet SECONDS] [--monitor]
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agwcall/agw_client.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: agwcall --agw HOST:PORT --call CALL [--connect CALL [--via DIGI,...]]\n"
                 "               [--timeout SECONDS] [--quiet SECONDS] [--monitor]\n");
}

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void show(const std::string& bytes) {
    std::string text = bytes;
    for (char& c : text) {
        if (c == '\r') c = '\n';
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string agw, own, remote;
    std::vector<std::string> via;
    double timeoutSeconds = 60, quietSeconds = 10;
    bool monitor = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--monitor") {
            monitor = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--agw")
            agw = value;
        else if (option == "--call")
            own = value;
        else if (option == "--connect")
            remote = value;
        else if (option == "--timeout")
            timeoutSeconds = std::atof(value.c_str());
        else if (option == "--quiet")
            quietSeconds = std::atof(value.c_str());
        else if (option == "--via") {
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t comma = std::min(value.find(',', at), value.size());
                if (comma > at) via.push_back(value.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            usage();
            return 2;
        }
    }
    const std::size_t colon = agw.rfind(':');
    if (agw.empty() || own.empty() || colon == std::string::npos || timeoutSeconds <= 0) {
        usage();
        return 2;
    }
    meridian::agw::Client client;
    if (!client.open(agw.substr(0, colon), std::atoi(agw.c_str() + colon + 1), timeoutSeconds)) {
        std::fprintf(stderr, "agwcall: cannot reach the modem at %s: %s\n", agw.c_str(), client.error().c_str());
        return 1;
    }
    if (!client.registerCall(own, 10)) {
        std::fprintf(stderr, "agwcall: the modem did not register %s\n", own.c_str());
        return 1;
    }
    if (monitor) client.monitor();
    if (!remote.empty()) {
        if (!client.connectTo(own, remote, via, timeoutSeconds)) {
            std::fprintf(stderr, "agwcall: no link to %s\n", remote.c_str());
            return 1;
        }
    } else {
        const double until = secondsNow() + timeoutSeconds;
        while (client.isOpen() && remote.empty() && secondsNow() < until) {
            client.pump(0.2);
            for (const auto& frame : client.frames()) {
                if (frame.kind == 'C') remote = frame.callFrom;
            }
        }
        if (remote.empty()) {
            std::fprintf(stderr, "agwcall: nobody connected within %.0f s\n", timeoutSeconds);
            return 1;
        }
    }
    std::fprintf(stderr, "agwcall: connected %s - %s\n", own.c_str(), remote.c_str());

    std::size_t shownBytes = 0, shownFrames = client.frames().size();
    bool inputOpen = true;
    std::string line;
    double lastActivity = secondsNow();
    while (client.isOpen() && !client.disconnected()) {
        if (inputOpen) {
            pollfd p{0, POLLIN, 0};
            while (::poll(&p, 1, 0) > 0) {
                char c;
                if (::read(0, &c, 1) != 1) {
                    inputOpen = false;
                    break;
                }
                if (c == '\n') {
                    client.send(own, remote, line + "\r");
                    line.clear();
                    lastActivity = secondsNow();
                } else {
                    line += c;
                }
            }
        }
        client.pump(0.1);
        if (client.received().size() > shownBytes) {
            show(client.received().substr(shownBytes));
            shownBytes = client.received().size();
            lastActivity = secondsNow();
        }
        for (; shownFrames < client.frames().size(); ++shownFrames) {
            const auto& frame = client.frames()[shownFrames];
            if (frame.kind == 'U' || frame.kind == 'I' || frame.kind == 'S') show("[monitor] " + frame.data);
        }
        if (!inputOpen && secondsNow() - lastActivity > quietSeconds) {
            client.disconnect(own, remote, 30);
            break;
        }
    }
    std::fprintf(stderr, "agwcall: disconnected\n");
    return 0;
}
