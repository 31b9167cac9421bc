// The meridian-tnc program: the station's command-mode TNC in software, served on a loopback
// TCP port or a pseudo-terminal exactly as tncsim serves its simulated TNC, with a soundcard
// modem (Dire Wolf's AGW port) for its radio side. One poll(2) loop over the signal, the
// lines, the modems and the deadlines: an idle TNC wakes only when something is due.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meridian-tnc/agw_radio.h"
#include "programs/linux_program.h"
#include "tncsim/serial_line.h"
#include "tncsim/tnc.h"

namespace {

using tncsim::Micros;

// With nothing due, the loop still looks at the clock this often (the signal descriptor
// ends it at once; this only bounds a wait whose deadline the loop did not foresee).
constexpr Micros kLongestPollMicros = 60 * tncsim::kMicrosPerSecond;

const char* const kUsage =
    "usage: meridian-tnc --agw HOST:PORT [--agw-port N] [--listen HOST:PORT | --pty PATH]\n"
    "                    [--tnc2 [--agw2 HOST:PORT] [--agw-port2 N] [--listen2 HOST:PORT | --pty2 PATH]]\n"
    "                    [--baud N] [--transcript FILE] [--help] [--version]\n"
    "\n"
    "A command-mode TNC in software whose radio is a soundcard modem's AGW port (Dire Wolf).\n"
    "  --agw HOST:PORT      the modem's AGW port (Dire Wolf's AGWPORT, default 127.0.0.1:8000)\n"
    "  --agw-port N         the modem's radio port for this TNC, from 0 (default 0)\n"
    "  --listen HOST:PORT   serve the TNC on a loopback TCP port (default 127.0.0.1:7301)\n"
    "  --pty PATH           serve the TNC on a pseudo-terminal, linked at PATH\n"
    "  --tnc2               a second TNC (default 127.0.0.1:7302), on the same modem's next radio port\n"
    "  --agw2, --agw-port2  the second TNC's modem and radio port\n"
    "  --listen2, --pty2    where the second TNC is served\n"
    "  --baud N             the serial line speed the TNC answers at (default 9600)\n"
    "  --transcript FILE    write every byte on the lines and every note, as tncsim does\n"
    "Notes (modem found, lost, tried again; frames dropped) go to standard error.\n"
    "In COMPORT.SET the station names the line as tcp:127.0.0.1:7301: (or the pty's path).\n";

struct TncOptions {
    std::string agw = "127.0.0.1:8000";
    std::optional<int> agwPort;
    std::string listen;
    std::string pty;
};

struct Options {
    TncOptions tnc[2];
    bool tnc2 = false;
    bool agw2Given = false;
    long baud = 9600;
    std::string transcriptPath;
};

std::optional<int> portNumber(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || value < 0 || value > 255) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    options.tnc[0].listen = "127.0.0.1:7301";
    options.tnc[1].listen = "127.0.0.1:7302";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (argument == "--version") {
            std::cout << "meridian-tnc (MERIDIAN for Linux) " << meridian::programVersion() << "\n";
            std::exit(0);
        }
        if (argument == "--tnc2") {
            options.tnc2 = true;
            continue;
        }
        static const char* const kWithValue[] = {"--agw",       "--agw-port", "--listen", "--pty",  "--agw2",
                                                 "--agw-port2", "--listen2",  "--pty2",   "--baud", "--transcript"};
        if (std::find(std::begin(kWithValue), std::end(kWithValue), argument) == std::end(kWithValue)) {
            std::cerr << "meridian-tnc: unknown option " << argument << "\n" << kUsage;
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            std::cerr << "meridian-tnc: " << argument << " needs a value\n";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        const bool second = argument.back() == '2';
        TncOptions& tnc = options.tnc[second ? 1 : 0];
        if (second) options.tnc2 = true;
        if (argument == "--agw" || argument == "--agw2") {
            tnc.agw = value;
            if (second) options.agw2Given = true;
        } else if (argument == "--agw-port" || argument == "--agw-port2") {
            tnc.agwPort = portNumber(value);
            if (!tnc.agwPort) {
                std::cerr << "meridian-tnc: " << argument << " wants a radio port number from 0 to 255\n";
                return std::nullopt;
            }
        } else if (argument == "--listen" || argument == "--listen2") {
            tnc.listen = value;
        } else if (argument == "--pty" || argument == "--pty2") {
            tnc.pty = value;
        } else if (argument == "--transcript") {
            options.transcriptPath = value;
        } else if (argument == "--baud") {
            char* end = nullptr;
            options.baud = std::strtol(value.c_str(), &end, 10);
            if (!end || *end != '\0' || options.baud < 50 || options.baud > 921'600) {
                std::cerr << "meridian-tnc: --baud wants a line speed from 50 to 921600\n";
                return std::nullopt;
            }
        }
    }
    if (!options.agw2Given) options.tnc[1].agw = options.tnc[0].agw;
    if (!options.tnc[1].agwPort) {
        const int first = options.tnc[0].agwPort.value_or(0);
        options.tnc[1].agwPort = options.agw2Given ? first : first + 1;
    }
    return options;
}

// The TNC's fixed texts: those of tncsim's TNC, with the radio's speed left to the modem.
tncsim::Scenario tncProfile() {
    tncsim::Scenario profile;
    profile.tncBanner = "MERIDIAN TNC 1.0 (AGW)";
    profile.radioBaud = 9600;  // the modem's own queue, asked with 'Y', paces the link
    return profile;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parseArguments(argc, argv);
    if (!options) return 2;

    std::ofstream transcriptFile;
    if (!options->transcriptPath.empty()) {
        transcriptFile.open(options->transcriptPath, std::ios::binary | std::ios::trunc);
        if (!transcriptFile) {
            std::cerr << "meridian-tnc: cannot write " << options->transcriptPath << "\n";
            return 2;
        }
    }

    const int signalDescriptor = tncsim::stopSignalDescriptor();

    const Micros start = tncsim::monotonicMicros();
    tncsim::Transcript transcript;
    std::vector<std::unique_ptr<meridiantnc::AgwRadio>> radios;
    std::vector<std::unique_ptr<tncsim::Tnc>> tncs;
    std::vector<std::unique_ptr<tncsim::Endpoint>> endpoints;
    const int count = options->tnc2 ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        const TncOptions& wanted = options->tnc[i];
        const std::string name = "TNC" + std::to_string(i + 1);
        radios.push_back(std::make_unique<meridiantnc::AgwRadio>(wanted.agw, wanted.agwPort.value_or(0), tncProfile(),
                                                                 transcript, name));
        radios.back()->advance(start);
        tncs.push_back(std::make_unique<tncsim::Tnc>(*radios.back(), name));
        endpoints.push_back(std::make_unique<tncsim::Endpoint>(*tncs.back(), options->baud, "meridian-tnc"));
        std::string error = wanted.pty.empty() ? endpoints.back()->listenTcp(wanted.listen)
                                               : endpoints.back()->openPty(wanted.pty, start);
        if (!error.empty()) {
            std::cerr << "meridian-tnc: " << error << "\n";
            return 1;
        }
        std::cout << "meridian-tnc: " << name << " on " << endpoints.back()->where() << " at " << options->baud
                  << " baud, radio: AGW " << wanted.agw << " port " << wanted.agwPort.value_or(0) << std::endl;
    }

    // Notes go to standard error as they come; the whole record to the transcript file.
    auto flushTranscript = [&]() {
        const auto& entries = transcript.entries();
        if (entries.empty()) return;
        for (const tncsim::TranscriptEntry& entry : entries) {
            if (entry.kind == tncsim::TranscriptKind::Note)
                std::cerr << "meridian-tnc: " << entry.who << ": " << tncsim::Transcript::visible(entry.bytes) << "\n";
        }
        std::cerr.flush();
        if (transcriptFile) {
            transcriptFile << transcript.render(start);
            transcriptFile.flush();
        }
        transcript.clear();
    };

    bool running = true;
    while (running) {
        Micros now = tncsim::monotonicMicros();
        for (auto& tnc : tncs) tnc->advance(now);
        flushTranscript();
        std::optional<Micros> wake;
        auto consider = [&wake](std::optional<Micros> at) {
            if (at && (!wake || *at < *wake)) wake = at;
        };
        for (auto& tnc : tncs) consider(tnc->nextWake());
        for (auto& endpoint : endpoints) consider(endpoint->outputDue());
        Micros waitMicros = kLongestPollMicros;
        if (wake) waitMicros = std::clamp<Micros>(*wake - now, 0, kLongestPollMicros);

        std::vector<pollfd> entries;
        entries.push_back({signalDescriptor, POLLIN, 0});
        const std::size_t firstRadio = entries.size();
        for (auto& radio : radios) entries.push_back({radio->fd(), radio->pollEvents(), 0});
        for (auto& endpoint : endpoints) endpoint->addPollEntries(entries, now);
        // Round up, so a deadline a fraction of a millisecond away is not polled for in a spin.
        const int timeoutMillis = static_cast<int>((waitMicros + 999) / 1000);
        const int ready = poll(entries.data(), entries.size(), timeoutMillis);
        if (ready < 0 && errno != EINTR) {
            std::cerr << "meridian-tnc: poll: " << std::strerror(errno) << "\n";
            break;
        }
        now = tncsim::monotonicMicros();
        if (entries[0].revents & POLLIN) {
            signalfd_siginfo info{};
            (void)!read(signalDescriptor, &info, sizeof info);
            running = false;
        }
        for (std::size_t i = 0; i < radios.size(); ++i) {
            const short revents = entries[firstRadio + i].fd >= 0 ? entries[firstRadio + i].revents : 0;
            radios[i]->service(revents, now);
        }
        for (auto& endpoint : endpoints) endpoint->service(entries, now);
    }
    flushTranscript();
    std::cout << "meridian-tnc: stopped" << std::endl;
    return 0;
}
