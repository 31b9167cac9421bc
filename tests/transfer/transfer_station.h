// A station for the transfer tests: the console run through its real start-up and main loop on
// the simulated machine, with TNC 1 played by the simulator and a scenario of peers on the air,
// keys typed at set times, and the bytes the peers sent and heard.
#pragma once

#include <memory>
#include <string>

#include "console/mainloop_station.h"
#include "tncsim/air.h"
#include "tncsim/scenario.h"
#include "tncsim/tnc.h"
#include "transfer/transfer.h"

namespace meridian::testing {

class ScenarioTnc : public sim::Device {
public:
    explicit ScenarioTnc(const std::string& scenarioText) {
        tncsim::ScenarioParse parsed = tncsim::parseScenario(scenarioText);
        EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors[0].message);
        tnc_.reset();  // a TNC leaves the air it is on: before that air goes
        air_ = std::make_unique<tncsim::Air>(parsed.scenario);
        tnc_ = std::make_unique<tncsim::Tnc>(*air_, "TNC1");
        tnc_->setOutput([this](std::string_view bytes) { output(bytes); });
    }
    void lineOpened(const SerialSettings& settings, sim::Micros now) override {
        now_ = now;
        tnc_->lineOpened(settings, now);
    }
    void lineClosed(sim::Micros now) override {
        now_ = now;
        tnc_->lineClosed(now);
    }
    void receive(std::string_view bytes, sim::Micros now) override {
        now_ = now;
        tnc_->receive(bytes, now);
    }
    void advance(sim::Micros now) override {
        now_ = now;
        if (later_ && now >= later_->first) {
            send(later_->second);
            later_.reset();
        }
        tnc_->advance(now);
    }
    std::optional<sim::Micros> nextWake() const override {
        std::optional<sim::Micros> wake = tnc_->nextWake();
        if (later_ && (!wake || later_->first < *wake)) wake = later_->first;
        return wake;
    }

    // The TNC's first output that holds `text` reaches the program in two reads: up to `cut`
    // bytes into the text at once, the rest (and whatever the TNC says meanwhile) `laterMicros`
    // afterwards, as a serial line may hand a report over.
    void splitNext(std::string text, std::size_t cut, sim::Micros laterMicros) {
        split_ = Split{std::move(text), cut, laterMicros};
    }

    const tncsim::Transcript& transcript() const { return air_->transcript(); }
    const tncsim::Tnc& tnc() const { return *tnc_; }

private:
    struct Split {
        std::string text;
        std::size_t cut = 0;
        sim::Micros laterMicros = 0;
    };
    void output(std::string_view bytes) {
        if (later_) {
            later_->second += bytes;
            return;
        }
        const std::size_t found = split_ ? bytes.find(split_->text) : std::string_view::npos;
        if (found == std::string_view::npos) {
            send(bytes);
            return;
        }
        const std::size_t at = found + split_->cut;
        send(bytes.substr(0, at));
        later_.emplace(now_ + split_->laterMicros, std::string(bytes.substr(at)));
        split_.reset();
    }

    std::unique_ptr<tncsim::Air> air_;
    std::unique_ptr<tncsim::Tnc> tnc_;
    sim::Micros now_ = 0;
    std::optional<Split> split_;
    std::optional<std::pair<sim::Micros, std::string>> later_;
};

// The bytes the demo's peers send: byte i is (i * 7 + 3) mod 256.
inline std::string peerPattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

class TransferStation : public LoopStation {
public:
    static constexpr sim::Micros kSecond = LoopStation::kSecond;

    // `captureName` goes into PBBS.CNF line 7, the name F1 would set.
    TransferStation(const std::string& scenarioText, const std::string& captureName) : tnc(scenarioText) {
        std::vector<std::string> cnf = samplePbbsCnf();
        cnf[6] = captureName;
        writeLines("MERIDIAN/PBBS.CNF", cnf);
        machine.detach("COM1");
        machine.attach("COM1", tnc);
    }

    // The console as the program runs it, with the transfer's entries.
    LoopEnd runFor(double seconds) {
        return LoopStation::runFor(seconds, [](LoopState& state) { installTransferEntries(state); });
    }

    sim::Micros at(double seconds) const { return start() + static_cast<sim::Micros>(seconds * kSecond); }

    // Keys one after another from `seconds` on, 100 ms apart.
    void typeAt(double seconds, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            machine.pressKeyAt(at(seconds + 0.1 * static_cast<double>(i)), std::string(1, text[i]));
        }
    }
    void keyAt(double seconds, const std::string& key) { machine.pressKeyAt(at(seconds), key); }

    // Terminal mode at 10 s, a connect to `call` at 15 s.
    void connectTo(const std::string& call) {
        keyAt(10, f(3));
        typeAt(15, "C " + call + "\r");
    }

    std::string fromProgram() const { return tnc.transcript().joined(tncsim::TranscriptKind::FromProgram, "TNC1"); }
    std::string notes() const {
        std::string all;
        for (const auto& entry : tnc.transcript().entries()) {
            if (entry.kind == tncsim::TranscriptKind::Note) all += entry.bytes + "\n";
        }
        return all;
    }

    ScenarioTnc tnc;
};

}  // namespace meridian::testing
