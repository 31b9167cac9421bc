// The station's PBBS program on Linux: MERIDIAN hands a caller (or the operator) to it by name;
// it serves them and hands back to MERIDIAN (or, after a neighbour's "F>", to RELAY).
#include "pbbs/pbbs.h"
#include "programs/linux_program.h"

int main(int /*argc*/, char** argv) { return meridian::runOnLinux("PBBS", meridian::runPbbs, argv[0]); }
