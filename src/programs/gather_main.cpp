// The GATHER program on Linux.
#include "gather/gather.h"
#include "programs/linux_program.h"

int main(int /*argc*/, char** argv) { return meridian::runOnLinux("GATHER", meridian::runGather, argv[0]); }
