// A station for the main loop's tests: the console's test station (drive, PBBS.CNF, scripted
// TNCs) run through the real start-up into the main loop, with a watchdog on the simulated
// clock so a loop that never ends fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/program.h"
#include "console/mainloop.h"
#include "console/startup.h"
#include "console/station.h"

namespace meridian::testing {

// Thrown by the watchdog when the simulated clock passes its deadline.
struct WatchdogExpired {};

class Watchdog : public sim::Device {
public:
    explicit Watchdog(sim::Micros deadline) : deadline_(deadline) {}
    void receive(std::string_view, sim::Micros) override {}
    void advance(sim::Micros now) override {
        if (now >= deadline_) throw WatchdogExpired{};
    }
    std::optional<sim::Micros> nextWake() const override { return deadline_; }

private:
    sim::Micros deadline_;
};

// How a run of the console ended.
struct LoopEnd {
    enum Kind { End, Restart, HandOver, Watchdog } kind = End;
    std::string program;  // HandOver: the program's name
};

class LoopStation : public Station {
public:
    static constexpr sim::Micros kSecond = 1'000'000;

    LoopStation() { prepare(); }

    sim::Micros start() const { return sim::SimMachine::toMicros(LocalTime{1992, 1, 23, 10, 30, 15}); }

    // Run MERIDIAN (start-up and main loop) for at most `seconds` of simulated time.
    LoopEnd runFor(double seconds, const std::function<void(LoopState&)>& setUp = {}) {
        Watchdog watchdog(machine.nowMicros() + static_cast<sim::Micros>(seconds * kSecond));
        machine.attach("WATCHDOG", watchdog);
        LoopEnd end;
        try {
            WiredConsole console(machine, block);
            runStartup(console);
            LoopState state(console);
            if (setUp) setUp(state);
            loop = &state;
            runMainLoop(state);
        } catch (const EndProgram&) {
            end.kind = LoopEnd::End;
        } catch (const Restart&) {
            end.kind = LoopEnd::Restart;
        } catch (const HandOver& handOver) {
            end.kind = LoopEnd::HandOver;
            end.program = handOver.program;
        } catch (const WatchdogExpired&) {
            end.kind = LoopEnd::Watchdog;
        }
        loop = nullptr;
        machine.detach("WATCHDOG");
        return end;
    }

    // Keys that leave the console from terminal mode: Esc, then "Y".
    void exitWhenShown(const std::string& text) {
        machine.pressKeyWhenShown(text, std::string(1, keys::kEscape));
        machine.pressKeyWhenShown("Are you sure?", "Y");
    }

    // Every line TNC 1 received that holds the text.
    int linesHolding(const std::string& text) const {
        int count = 0;
        for (const std::string& line : tnc1.lines) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    static std::string f(int n) { return keys::extended(keys::functionKeyScan(n)); }

    LoopState* loop = nullptr;
};

}  // namespace meridian::testing
