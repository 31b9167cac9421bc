// The operator at the console for the search and copy tests: a simulated device that answers
// each prompt in turn when the program waits at it (the cursor right after the prompt text),
// so keys are never typed ahead into a loop that checks the keyboard. It notes the screen at
// every prompt it answers, and gives up (throws) when the program waits for a prompt that
// never comes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace meridian::testing {

class OperatorScript : public sim::Device {
public:
    static constexpr sim::Micros kPollMicros = 10'000;
    static constexpr sim::Micros kPatienceMicros = 10LL * 60 * 1'000'000;  // ten simulated minutes

    explicit OperatorScript(sim::SimMachine& machine) : machine_(machine) {}

    // When the cursor stands right after `prompt`, run `before` (if any) and type `keys`.
    OperatorScript& answer(std::string prompt, std::string keys, std::function<void()> before = {}) {
        steps_.push_back(Step{std::move(prompt), std::move(keys), std::move(before)});
        return *this;
    }

    void receive(std::string_view, sim::Micros) override {}
    void advance(sim::Micros now) override {
        if (!started_) {
            started_ = true;
            lastAnswerAt_ = now;
        }
        next_ = now + kPollMicros;
        if (steps_.empty()) {
            if (now - lastAnswerAt_ > kPatienceMicros)
                throw std::runtime_error("the program waits for a key the script does not give");
            return;
        }
        // A prompt just answered still stands until the program takes the keys.
        const bool unchanged = answeredChanges_ && *answeredChanges_ == machine_.screen().changes();
        if (unchanged || !waitingAt(steps_.front().prompt)) {
            if (now - lastAnswerAt_ > kPatienceMicros)
                throw std::runtime_error("prompt never shown: " + steps_.front().prompt + "\n" +
                                         machine_.screen().text());
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        screens.push_back(machine_.screen().text());
        cells.push_back(machine_.screen().cells());
        if (step.before) step.before();
        if (step.keys.size() == 2 && step.keys[0] == '\0') {
            machine_.pressKey(step.keys);
        } else {
            machine_.typeKeys(step.keys);
        }
        lastAnswerAt_ = now;
        answeredChanges_ = machine_.screen().changes();
    }
    std::optional<sim::Micros> nextWake() const override { return next_; }

    bool done() const { return steps_.empty(); }

    std::vector<std::string> screens;  // the screen at each prompt answered
    std::vector<CellGrid> cells;

private:
    struct Step {
        std::string prompt;
        std::string keys;
        std::function<void()> before;
    };

    bool waitingAt(const std::string& prompt) const {
        const TextScreen& screen = machine_.screen();
        const std::string upToCursor =
            screen.rowText(screen.cursorRow()).substr(0, static_cast<std::size_t>(screen.cursorCol() - 1));
        return upToCursor.size() >= prompt.size() &&
            upToCursor.compare(upToCursor.size() - prompt.size(), prompt.size(), prompt) == 0;
    }

    sim::SimMachine& machine_;
    std::deque<Step> steps_;
    bool started_ = false;
    sim::Micros lastAnswerAt_ = 0;
    sim::Micros next_ = 0;
    std::optional<std::uint64_t> answeredChanges_;
};

}  // namespace meridian::testing
