// The RELAY program on Linux.
#include "relay/relay.h"
#include "programs/linux_program.h"

int main(int /*argc*/, char** argv) { return meridian::runOnLinux("RELAY", meridian::runRelay, argv[0]); }
