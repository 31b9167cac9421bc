// A small message base for the search and copy tests: message files in the store's layout
// (header block, routing lines, body, the closing blank line) and their MESSAGE.DAT lines, on
// a station whose console the tests drive through an OperatorScript.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "console/station.h"
#include "store/store.h"
#include "utilities/operator_script.h"

namespace meridian::testing {

// The bytes of \MSG\<n>.MSG: the header block, the body lines, the closing blank line.
inline std::string messageText(long number, const std::string& subject, const std::vector<std::string>& body) {
    MessageHeader header;
    header.identifier = std::to_string(number) + "_Q6UVW";
    header.to = "ALL";
    header.atBbs = "USA";
    header.date = "01-23-1992";
    header.time = "10:00:00";
    header.from = "Q5LMN";
    header.subject = subject;
    std::string text = formatMessageHeader(header);
    for (const std::string& line : body) text += line + "\r\n";
    return text + " \r\n";
}

class MessageBase {
public:
    MessageBase() : console(station.machine, station.block) {
        station.makeTree();
        station.machine.attach("COM4", script);
        station.machine.drive().changeDirectory("\\MERIDIAN");
        station.block.textColour = 11;
    }

    void add(long number, const std::string& subject, const std::vector<std::string>& body) {
        station.writeBytes("MSG/" + std::to_string(number) + ".MSG", messageText(number, subject, body));
        DirectoryEntry entry;
        entry.number = number;
        entry.size = 100;
        entry.to = "ALL";
        entry.atBbs = "USA";
        entry.from = "Q5LMN";
        entry.date = "01-23-1992";
        entry.subject = subject;
        directory += formatDirectoryLine(entry) + "\r\n";
        station.writeBytes("MSG/MESSAGE.DAT", directory);
    }

    Station station;
    OperatorScript script{station.machine};
    WiredConsole console;
    std::string directory;
};

}  // namespace meridian::testing
