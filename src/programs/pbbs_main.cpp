// The station's PBBS program on Linux: MERIDIAN hands a caller (or the operator) to it by name;
// it serves them and hands back to MERIDIAN (or, after a neighbour's "F>", to RELAY).
#include "pbbs/pbbs.h"
#include "programs/linux_program.h"

namespace {

const char* const kUsage =
    "usage: pbbs [--help | --version]\n"
    "\n"
    "The station's PBBS program: meridian starts it by name when a caller connects (or on F4,\n"
    "for the operator); it serves the caller with the usual one-letter commands and hands back\n"
    "to meridian. It is not started by hand (docs/pbbs.md).\n";

}  // namespace

int main(int argc, char** argv) {
    return meridian::runOnLinux("PBBS", meridian::runPbbs, argc, argv, kUsage);
}
