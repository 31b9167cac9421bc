// The simulator's record of a run and its readable form.
#include "tncsim/transcript.h"

#include <algorithm>
#include <cstdio>

namespace tncsim {

void Transcript::add(Micros at, TranscriptKind kind, std::string_view who, std::string_view bytes) {
    if (entries_.size() >= kMaxEntries) {
        if (!overflowNoted_) {
            overflowNoted_ = true;
            entries_.push_back({at, TranscriptKind::Note, "tncsim", "transcript full, later entries dropped"});
        }
        return;
    }
    // Consecutive bytes of the same kind and party join one entry, so a line typed byte by
    // byte reads as one line.
    if (!entries_.empty() && kind != TranscriptKind::Note && kind != TranscriptKind::Air) {
        TranscriptEntry& last = entries_.back();
        if (last.kind == kind && last.who == who && at - last.at < 2'000'000 && last.bytes.size() < 4096 &&
            (last.bytes.empty() || last.bytes.back() != '\r')) {
            last.bytes.append(bytes);
            return;
        }
    }
    entries_.push_back({at, kind, std::string(who), std::string(bytes)});
}

std::string Transcript::joined(TranscriptKind kind, std::string_view who) const {
    std::string all;
    for (const TranscriptEntry& entry : entries_) {
        if (entry.kind == kind && (who.empty() || entry.who == who)) all += entry.bytes;
    }
    return all;
}

std::vector<std::string> Transcript::notes(std::string_view who) const {
    std::vector<std::string> found;
    for (const TranscriptEntry& entry : entries_) {
        if (entry.kind == TranscriptKind::Note && (who.empty() || entry.who == who)) found.push_back(entry.bytes);
    }
    return found;
}

std::string Transcript::visible(std::string_view bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\\') {
            shown += "\\\\";
        } else if (c < 32 || c >= 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            shown += code;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

static const char* kindName(TranscriptKind kind) {
    switch (kind) {
        case TranscriptKind::FromProgram: return "from-program";
        case TranscriptKind::ToProgram: return "to-program";
        case TranscriptKind::StationHeard: return "heard";
        case TranscriptKind::StationSent: return "sent";
        case TranscriptKind::Air: return "air";
        case TranscriptKind::Note: return "note";
    }
    return "?";
}

std::string Transcript::render(std::size_t from, std::size_t to, Micros epoch) const {
    std::string text;
    to = std::min(to, entries_.size());
    for (std::size_t index = from; index < to; ++index) {
        const TranscriptEntry& entry = entries_[index];
        Micros offset = entry.at - epoch;
        if (offset < 0) offset = 0;
        long long millis = offset / 1000;
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "%02lld:%02lld:%02lld.%03lld ", millis / 3'600'000, millis / 60'000 % 60,
                      millis / 1000 % 60, millis % 1000);
        text += stamp;
        text += entry.who;
        text += ' ';
        text += kindName(entry.kind);
        text += ' ';
        text += visible(entry.bytes);
        text += '\n';
    }
    return text;
}

}  // namespace tncsim
