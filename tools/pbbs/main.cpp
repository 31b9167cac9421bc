// The stand-in PBBS program on Linux: MERIDIAN hands a caller (or the operator) to it by name;
// it serves them and hands back to MERIDIAN.
#include "pbbs/pbbs.h"
#include "programs/linux_program.h"

int main(int /*argc*/, char** argv) { return meridian::runOnLinux("PBBS", pbbs::runPbbs, argv[0]); }
