// The RELAY program on Linux.
#include "programs/linux_program.h"
#include "relay/relay.h"

namespace {

const char* const kUsage =
    "usage: relay [--help | --version]\n"
    "\n"
    "The forwarder of a MERIDIAN station: meridian starts it by name when there is mail to\n"
    "forward, with the open TNC lines and the hand-over block; it calls each neighbour with a\n"
    "list, exchanges the mail and hands back to meridian. It is not started by hand.\n";

}  // namespace

int main(int argc, char** argv) {
    return meridian::runOnLinux("RELAY", meridian::runRelay, argc, argv, kUsage);
}
