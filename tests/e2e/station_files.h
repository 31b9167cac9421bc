// What the real-executables tests put into the station's drive before a run, and read out of
// tncsim's transcript after it: stored messages, the forwarding minutes, what a station heard.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "../host_files.h"
#include "e2e/real_station.h"
#include "store/store.h"

namespace meridian::e2e {

// A message stored as the reception stores it: directory line in MESSAGE.DAT and MESSAGE.FWD,
// the message file with its header, the BID (with its "$") in BID.NUM when there is one, the
// counter MESSAGE.CNT.
inline void storeMessage(RealStation& station, const DirectoryEntry& entry, const std::string& bid,
                         const std::string& body) {
    const std::string line = formatDirectoryLine(entry) + "\r\n";
    for (const char* file : {"MSG/MESSAGE.DAT", "MSG/MESSAGE.FWD"}) {
        const std::string path = (station.root() / file).string();
        std::string old = readHostFile(path);
        writeHostFile(path, old + line);
    }
    MessageHeader header{bid.empty() ? std::to_string(entry.number) : bid.substr(1),
                         entry.to,
                         entry.atBbs,
                         entry.date,
                         "10:00:00",
                         entry.from,
                         "",
                         entry.subject};
    station.writeFile("MSG/" + std::to_string(entry.number) + ".MSG", formatMessageHeader(header) + body);
    if (!bid.empty()) {
        const std::string path = (station.root() / "BBS/RELAY/BID.NUM").string();
        writeHostFile(path, readHostFile(path) + std::to_string(entry.number) + bid + "\r\n");
    }
    // The counter as the reception leaves it: a number once given out is not given again.
    const std::string counter = (station.root() / "MSG/MESSAGE.CNT").string();
    if (wholeNumber(readHostFile(counter), kCounterNumber) < entry.number)
        writeHostFile(counter, std::to_string(entry.number) + "\r\n");
}

// PBBS.CNF with its forwarding-minutes line (first section, line 18) replaced.
inline void setForwardingMinutes(RealStation& station, const std::string& minutes) {
    const std::filesystem::path path = station.root() / "MERIDIAN/PBBS.CNF";
    const std::string old = readHostFile(path);
    std::string updated;
    std::size_t at = 0;
    for (int line = 1; at < old.size(); ++line) {
        std::size_t end = old.find("\r\n", at);
        end = end == std::string::npos ? old.size() : end + 2;
        updated += line == 18 ? minutes + "\r\n" : old.substr(at, end - at);
        at = end;
    }
    writeHostFile(path, updated);
}

// Every minute of the hour as a forwarding-minutes line: "00 01 ... 59".
inline std::string everyMinute() {
    std::string minutes;
    for (int minute = 0; minute < 60; ++minute) {
        minutes += (minute < 10 ? "0" : "") + std::to_string(minute) + (minute < 59 ? " " : "");
    }
    return minutes;
}

// True when the daily maintenance (00:45, 07:17) or the operator's command file (06:01) falls
// within the next `minutes` minutes on the real clock: in their minutes they come before the
// scheduler's forwarding check, so a test that waits for a forwarding minute skips then.
inline bool schedulerBusyWithin(int minutes) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const int minuteOfDay = local.tm_hour * 60 + local.tm_min;
    for (int busy : {0 * 60 + 45, 6 * 60 + 1, 7 * 60 + 17}) {
        if (minuteOfDay >= busy - minutes && minuteOfDay <= busy) return true;
    }
    return false;
}

// Everything the named station heard, in order, as one text: the transcript notes what arrived
// in one read on one line, so two lines may share an entry.
inline std::string heardBy(const std::string& transcript, const std::string& call) {
    const std::string marker = " " + call + " heard ";
    std::string heard;
    std::size_t at = 0;
    while ((at = transcript.find(marker, at)) != std::string::npos) {
        at += marker.size();
        const std::size_t end = transcript.find('\n', at);
        heard += transcript.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) break;
        at = end;
    }
    return heard;
}

}  // namespace meridian::e2e
