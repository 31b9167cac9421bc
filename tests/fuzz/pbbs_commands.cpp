// Fuzz target: what the PBBS program makes of a caller's bytes: the cleaned line, the command in
// it with its checked numbers, the S line handed to the reception, and the listing a directory
// of arbitrary bytes gives for it. Nothing may crash; every number is in range and never more
// than one command takes; no control byte or stream-switch character reaches the reception; a
// listing keeps its bound and shows personal mail only to those who may read it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pbbs/caller_input.h"
#include "pbbs/commands.h"
#include "pbbs/forward_in.h"
#include "pbbs/listing.h"
#include "pbbs/sending.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool fitForTheReception(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '|' || c == '~' || c == '<' || c == '$') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line is the caller's, the rest the message directory.
    const std::size_t split = bytes.find('\n');
    const std::string_view raw = bytes.substr(0, split);
    const std::string_view directory = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

    const std::string line = meridian::cleanCallerLine(raw);
    for (const char c : line) require(static_cast<unsigned char>(c) >= 32 && c != 127);
    (void)meridian::isSystemIdentifier(line);

    const meridian::Command command = meridian::parseCommand(line);
    require(command.numbers.size() <= meridian::kNumbersPerCommand);
    for (const long number : command.numbers) require(number >= 1 && number <= 999999);
    if (command.kind == meridian::CommandKind::Send) {
        require(fitForTheReception(meridian::callerSLine(command.argument).line));
    }
    if (command.kind == meridian::CommandKind::List) {
        for (const bool operatorAsks : {false, true}) {
            const meridian::Listing listing =
                meridian::selectListing(directory, command.list, "N0CAL", operatorAsks, 0, 5);
            require(listing.lines.size() <= 5);
        }
    }
    for (const meridian::DirectoryLine& entry : meridian::directoryLines(directory)) {
        if (entry.entry.type == 'P') {
            require(!meridian::mayRead(entry.entry, "N0ZZZZ", false) ||
                    meridian::fieldCall(entry.entry.from) == "N0ZZZZ" ||
                    meridian::fieldCall(entry.entry.to) == "N0ZZZZ");
        }
    }
    return 0;
}
