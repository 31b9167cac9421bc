// The hand-off of an announced message to the reception routine, and "F>" for the next one
// once it is stored whole.
#include "gather/gather_steps.h"

#include "reception/receive_message.h"

namespace meridian {

using namespace gathercolour;

namespace {

std::string withoutLineEndsAndBlanks(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (c != '\r' && c != '\n') text += c;
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

bool receiveAnnouncedMessage(Gather& g, std::string_view line) {
    HandoverBlock& b = g.block;
    b.commandLine = withoutLineEndsAndBlanks(line);
    const ReceptionResult result =
        g.storeFiles ? receiveMessage(g.machine, b, *g.storeFiles) : receiveMessage(g.machine, b);
    b.commandLine.clear();
    if (result == ReceptionResult::NotStored) {
        g.link.waitingBytes();  // a reception cut off by a lost line: the poll must know it too
        return false;
    }
    if (result == ReceptionResult::Stored) ++g.storedCount;
    g.link.sendLine("F>");
    show(g, "F>", kLightRed);
    return true;
}

}  // namespace meridian
