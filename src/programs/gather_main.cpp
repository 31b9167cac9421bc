// The GATHER program on Linux.
#include "gather/gather.h"
#include "programs/linux_program.h"

namespace {

const char* const kUsage =
    "usage: gather [--help | --version]\n"
    "\n"
    "The reverse forwarder of a MERIDIAN station: meridian starts it by name on ALT N; it polls\n"
    "a neighbour BBS for the station's mail and hands back to meridian. It is not started by hand.\n";

}  // namespace

int main(int argc, char** argv) {
    return meridian::runOnLinux("GATHER", meridian::runGather, argc, argv, kUsage);
}
