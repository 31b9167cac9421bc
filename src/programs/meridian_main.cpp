// The MERIDIAN program on Linux.
#include "console/meridian.h"
#include "programs/linux_program.h"

int main(int /*argc*/, char** argv) { return meridian::runOnLinux("MERIDIAN", meridian::runMeridian, argv[0]); }
