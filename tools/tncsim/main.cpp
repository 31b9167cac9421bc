// The tncsim program: simulated TNCs and the stations of a scenario on the real clock,
// serving the station's programs on a loopback TCP port or a pseudo-terminal.
#include <cstdio>

int main() {
    std::puts("tncsim: not ready yet");
    return 0;
}
