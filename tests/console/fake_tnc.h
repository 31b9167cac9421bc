// A scripted TNC for the console's tests: it records every line it receives and answers each
// with "cmd:" (or a set answer), or with an auto-baud prompt, garbage or nothing at all.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/sim/device.h"

namespace meridian::testing {

class FakeTnc : public sim::Device {
public:
    enum class Behaviour {
        Prompt,     // every line is answered, by default with "cmd:"
        StarFirst,  // auto-baud: a "*" prompt until it receives "*", then as Prompt
        Silent,     // never says anything
        Garbage,    // answers every line with bytes that mean nothing
    };

    explicit FakeTnc(Behaviour b = Behaviour::Prompt) : behaviour(b) {}

    // The answer to one line (the "cmd:" prompt is not added).
    void answer(const std::string& line, const std::string& reply) { answers_[line] = reply; }
    // Say something without being asked, at a time.
    void sayAt(sim::Micros at, const std::string& bytes) { pending_.emplace(at, bytes); }

    void lineOpened(const SerialSettings&, sim::Micros) override { ++opens; }
    void lineClosed(sim::Micros) override { ++closes; }

    void receive(std::string_view bytes, sim::Micros now) override {
        for (const char byte : bytes) {
            if (byte != '\r') {
                partial_ += byte;
                continue;
            }
            lines.push_back(partial_);
            reply(partial_, now);
            partial_.clear();
        }
    }
    void advance(sim::Micros now) override {
        while (!pending_.empty() && pending_.begin()->first <= now) {
            const std::string bytes = pending_.begin()->second;
            pending_.erase(pending_.begin());
            send(bytes);
        }
    }
    std::optional<sim::Micros> nextWake() const override {
        if (pending_.empty()) return std::nullopt;
        return pending_.begin()->first;
    }

    Behaviour behaviour;
    sim::Micros replyDelayMicros = 3'000;
    std::vector<std::string> lines;  // every line received, without its CR
    int opens = 0;
    int closes = 0;

private:
    void reply(const std::string& line, sim::Micros now) {
        const sim::Micros at = now + replyDelayMicros;
        switch (behaviour) {
            case Behaviour::Silent: return;
            case Behaviour::Garbage: pending_.emplace(at, "\xfe\x81#%&\r\n"); return;
            case Behaviour::StarFirst:
                if (!baudSet_) {
                    if (line == "*") {
                        baudSet_ = true;
                        pending_.emplace(at, "\r\nTNC sign-on\r\ncmd:");
                    } else {
                        pending_.emplace(at, "PRESS (*) TO SET BAUD RATE\r\n");
                    }
                    return;
                }
                break;
            case Behaviour::Prompt: break;
        }
        const auto found = answers_.find(line);
        pending_.emplace(at, found != answers_.end() ? found->second + "\rcmd:" : std::string("cmd:"));
    }

    std::map<std::string, std::string> answers_;
    std::multimap<sim::Micros, std::string> pending_;
    std::string partial_;
    bool baudSet_ = false;
};

}  // namespace meridian::testing
