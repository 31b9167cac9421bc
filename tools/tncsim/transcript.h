// The simulator's record of a run: every byte the station sent to a TNC and received from
// it, what each simulated station received and sent on the air, and notes on input the
// simulator did not understand. Tests assert on it; the tncsim program writes it to a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device.h"

namespace tncsim {

using meridian::sim::Micros;

enum class TranscriptKind {
    FromProgram,   // bytes the station's program wrote to a TNC
    ToProgram,     // bytes a TNC sent to the program
    StationHeard,  // text a simulated station received over its link
    StationSent,   // text a simulated station sent over its link
    Air,           // a frame on the air (monitor form)
    Note,          // something the simulator did, or input it did not understand
};

struct TranscriptEntry {
    Micros at = 0;
    TranscriptKind kind = TranscriptKind::Note;
    std::string who;  // "TNC1", "TNC2" or a station's callsign
    std::string bytes;
};

class Transcript {
public:
    // Entries beyond this many are dropped (with one note saying so).
    static constexpr std::size_t kMaxEntries = 200'000;

    void add(Micros at, TranscriptKind kind, std::string_view who, std::string_view bytes);
    void note(Micros at, std::string_view who, std::string_view text) { add(at, TranscriptKind::Note, who, text); }

    const std::vector<TranscriptEntry>& entries() const { return entries_; }
    // Forget every entry (a long-running program, once it has written them out).
    void clear() {
        entries_.clear();
        overflowNoted_ = false;
    }
    // All bytes of one kind for one party, joined in order ("" who = every party).
    std::string joined(TranscriptKind kind, std::string_view who = "") const;
    // Everything a simulated station received over its links.
    std::string heardBy(std::string_view call) const { return joined(TranscriptKind::StationHeard, call); }
    std::vector<std::string> notes(std::string_view who = "") const;

    // The readable form: one line per entry, "HH:MM:SS.mmm WHO KIND text" with control bytes
    // written as \r, \n, \x03, \xC0 and so on (and \ as \\); times relative to `epoch`.
    std::string render(Micros epoch = 0) const { return render(0, entries_.size(), epoch); }
    // Entries [from, to) only, for writing a transcript file as it grows.
    std::string render(std::size_t from, std::size_t to, Micros epoch) const;
    // Control bytes made visible the same way.
    static std::string visible(std::string_view bytes);

private:
    std::vector<TranscriptEntry> entries_;
    bool overflowNoted_ = false;
};

}  // namespace tncsim
