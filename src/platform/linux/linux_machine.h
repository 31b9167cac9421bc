// The machine on Linux: the terminal for screen and keys, termios and TCP serial lines, the
// real clock, poll(2) waiting on every input at once, the sound system's player for the
// speaker, outside programs and the operator's shell lines, and the memory figures.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/frame_pacer.h"
#include "platform/linux/serial_port.h"
#include "platform/linux/speaker.h"
#include "platform/linux/terminal.h"
#include "platform/machine.h"

namespace meridian::linuxhost {

// Free-memory figures are capped here, so they stay meaningful as single-precision numbers.
constexpr long kMemoryFigureCap = 64L * 1024 * 1024;
// Drawing is limited to this many frames a second, except just before a wait of a frame or more.
constexpr int kMostFramesPerSecond = 50;
constexpr Micros kFrameMicros = 1'000'000 / kMostFramesPerSecond;

enum class TerminalUse { Take, Headless };

class LinuxMachine : public Machine {
public:
    // With TerminalUse::Take the terminal is started when stdin and stdout are a terminal.
    explicit LinuxMachine(std::filesystem::path driveRoot, TerminalUse use = TerminalUse::Take);
    ~LinuxMachine() override;

    // $MERIDIAN_ROOT, else the current directory.
    static std::filesystem::path driveRootFromEnvironment();

    int runOperatorLine(std::string_view line) override;
    void interactiveShell() override;
    std::string handOverObstacle(std::string_view program) override;
    long freeStackBytes() override;
    long freeStringBytes() override;
    std::uint32_t randomBelow(std::uint32_t bound) override;
    void logToStandardError(std::string_view line) override;

    bool terminalRunning() const { return terminal_.running(); }
    // Give the terminal back before an exec or at the end; with `leaveReadable` the last
    // screen is left as text on it. Restarting takes it again (headless stays headless).
    void stopTerminal(bool leaveReadable);
    void restartTerminal();
    // Draw now, whatever the frame limit says.
    void presentNow();

    // For the hand-over by exec: the port of an open channel, and taking over one handed on.
    DescriptorPort* channelPort(int channel) const;
    void adoptHandedOverChannel(int channel, std::unique_ptr<SerialPort> port, std::string openText) {
        adoptChannel(channel, std::move(port), std::move(openText));
    }

protected:
    std::optional<std::string> readDeviceKey() override;
    void waitForInput(Micros deadline, const std::vector<SerialPort*>& watched) override;
    void present() override;
    bool stopSignalled() override;
    std::unique_ptr<SerialPort> openPort(const SerialSettings& settings) override;
    LocalTime readClock() override;
    Micros monotonicMicros() override;
    void startTone(double hertz, Micros duration) override;
    std::optional<int> runProgram(const std::vector<std::string>& argv) override;

private:
    void render();
    // True when the screen shows something the terminal has not been given yet.
    bool drawingPending();
    // Runs a child with the terminal given to it for the time; restores and redraws after.
    std::optional<int> withTerminalSuspended(const std::function<std::optional<int>()>& run);
    std::filesystem::path currentHostDirectory() const;
    std::vector<std::string> environmentForChildren() const;
    static long availableMemoryBytes();
    std::optional<int> runStandIn(const std::string& word, const std::vector<std::string>& argv);

    Terminal terminal_;
    bool terminalWanted_;
    Speaker speaker_;
    std::uint64_t renderedChanges_ = ~std::uint64_t{0};
    FramePacer pacer_{kFrameMicros};
    // The last memory figure read from the kernel, and when (-1: none yet).
    long memoryFigure_ = 0;
    Micros memoryFigureAt_ = -1;
    bool redrawWanted_ = true;
    // The terminal may hold keys: its descriptor was readable, or the last read gave a key.
    bool keysMayWait_ = true;
    Micros lastKeyReadMicros_ = 0;
    const char* stackTop_;
};

}  // namespace meridian::linuxhost
