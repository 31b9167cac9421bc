// Reading and, once, writing the console's own route.
#include "store/own_route.h"

#include <optional>
#include <string>
#include <vector>

#include "common/forwarder_settings.h"
#include "platform/errors.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr int kRouteLine = 21;
constexpr std::size_t kRouteFileMaxBytes = 4096;

// The first line of the file ("" when it is missing); nullopt when it cannot be read.
std::optional<std::string> firstLineOf(const DosDrive& drive, std::string_view path) {
    DriveStoreFiles files(drive);
    std::optional<std::string> line;
    skipOnError([&] {
        if (!files.length(path)) {
            line = std::string();
            return;
        }
        const std::vector<std::string> lines = splitLines(files.readPiece(path, 0, kRouteFileMaxBytes));
        line = lines.empty() ? std::string() : lines.front();
    });
    return line;
}

}  // namespace

bool supplyOwnRoute(const DosDrive& drive) {
    const std::optional<std::string> present = firstLineOf(drive, kOwnRouteFile);
    if (!present || !trimBlanks(*present).empty()) return false;
    std::optional<ForwarderSection> section;
    if (skipOnError([&] { section = readForwarderSection(drive); }) != 0 || !section) return false;
    const std::string route = trimBlanks(section->line(kRouteLine).value_or(""));
    if (route.empty()) return false;
    return skipOnError([&] { drive.replaceFile(kOwnRouteFile, route + "\r\n"); }) == 0;
}

}  // namespace meridian
