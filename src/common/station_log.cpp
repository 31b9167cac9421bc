// The station's event log and the bounded append it shares with the other growing logs.
#include "common/station_log.h"

#include <string>

#include "platform/errors.h"

namespace meridian {

void appendToBoundedFile(const DosDrive& drive, std::string_view dosPath, std::string_view line,
                         std::uint64_t limitBytes) {
    std::uint64_t length = 0;
    {
        DosFile file = drive.open(dosPath, FileMode::Append);
        file.writeLine(line);
        file.flush();
        length = file.length();
        file.close();
    }
    if (length <= limitBytes) return;
    skipOnError([&] {
        DosFile file = drive.open(dosPath, FileMode::Binary);
        const std::uint64_t keepFrom = length - limitBytes / 2;
        file.seek(keepFrom);
        std::string newer = file.readBytes(static_cast<std::size_t>(length - keepFrom));
        file.close();
        // The first line kept is a whole one.
        const std::size_t lineEnd = newer.find('\n');
        newer.erase(0, lineEnd == std::string::npos ? newer.size() : lineEnd + 1);
        drive.replaceFile(dosPath, newer);
    });
}

void logEvent(Machine& machine, std::string_view text) {
    const std::string line = machine.quietTimestamp() + " " + std::string(text);
    machine.debug("log: " + std::string(text));
    skipOnError([&] { appendToBoundedFile(machine.drive(), kStationLogFile, line, kStationLogLimitBytes); });
    machine.logToStandardError(line);
}

}  // namespace meridian
