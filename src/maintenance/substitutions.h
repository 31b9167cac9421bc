// CHANGE.TO and CHANGE.AT: the callsign substitutions the daily run applies to the To and @BBS
// fields of the records it keeps (never to a message still to forward). Reading the files and
// rewriting one record; which records get them is base_limit's decision.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meridian {

constexpr std::size_t kSubstitutionLinesRead = 100;
// CHANGE.TO shorter than this counts as missing (CHANGE.AT only when empty).
constexpr std::size_t kChangeToShortestBytes = 10;

struct Substitution {
    std::string oldCall;  // columns 1-6 of the line
    std::string newCall;  // columns 8-13
};

// The first 100 lines of a substitution file. A line without an old callsign (columns 1-6
// blank) or without a new one (nothing but blanks from column 8) is left out: it would match
// every record with an empty field, or empty the field.
std::vector<Substitution> parseSubstitutions(std::string_view content);

// The substitution lists as the run holds them: nullopt for a file that counts as missing.
struct SubstitutionFiles {
    std::optional<std::vector<Substitution>> to;
    std::optional<std::vector<Substitution>> at;
};
SubstitutionFiles substitutionFilesFrom(const std::optional<std::string>& changeTo,
                                        const std::optional<std::string>& changeAt);

// A record (a 79-column field) with its To field (columns 15-20) replaced by the new callsign
// of the first line whose old callsign equals it: columns 1-14, the new call padded to 7
// characters, columns 22-79, cut to 78. nullopt when no line matches.
std::optional<std::string> substituteTo(std::string_view record, const std::vector<Substitution>& lines);
// The same for the @BBS field (columns 22-27): columns 1-21, the new call padded to 7,
// columns 29-79, cut to 78.
std::optional<std::string> substituteAt(std::string_view record, const std::vector<Substitution>& lines);

}  // namespace meridian
