// The MERIDIAN program on Linux.
#include <iostream>
#include <string>

#include "console/new_station.h"
#include "programs/linux_program.h"
#include "programs/meridian_entries.h"

namespace {

const char* const kUsage =
    "usage: meridian [--init DIR | --help | --version]\n"
    "\n"
    "The console of a MERIDIAN packet mail station: the operator's terminal to the TNCs, the\n"
    "PBBS-ready mode that hands callers to the PBBS program, and the clock that starts forwarding\n"
    "and the daily upkeep. Without arguments it runs the station whose drive is $MERIDIAN_ROOT\n"
    "(else the current directory).\n"
    "  --init DIR   write a new station in DIR from the answers to a few questions\n"
    "               (callsign, location, TNC device, own route, a first neighbour)\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "Environment: MERIDIAN_ROOT, MERIDIAN_PROGRAM_DIR (where relay, gather and pbbs are),\n"
    "MERIDIAN_DEBUG (a file for the debug log). The station's log is \\MERIDIAN\\STATION.LOG.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--init") {
        if (argc != 3 || argv[2][0] == '\0') {
            std::cerr << "meridian: --init wants the directory of the new station\n" << kUsage;
            return 2;
        }
        return meridian::initStationCommand(argv[2], std::cin, std::cout, std::cerr);
    }
    return meridian::runOnLinux("MERIDIAN", meridian::runMeridianStation, argc, argv, kUsage);
}
