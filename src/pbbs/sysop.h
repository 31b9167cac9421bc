// The sysop's rights over the air: the SYS challenge. The station sends five numbers, each a
// position in the password kept in \MERIDIAN\SYSOP.PWD, and the caller answers with the
// characters at those positions. Only a call of `privilegedCalls` (PBBS.CNF's second section,
// line 12, or the own call when it is empty) who answers right gets the rights, for the rest of
// the call; without the file nobody does. The operator at the keyboard has them without asking.
// The password is never sent, shown or logged; neither is the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pbbs/pbbs_state.h"

namespace meridian {

inline constexpr std::string_view kSysopPasswordFile = "\\MERIDIAN\\SYSOP.PWD";

constexpr std::size_t kChallengePositions = 5;
// Shorter passwords are not taken: five positions out of fewer would give most of it away.
constexpr std::size_t kSysopPasswordMinChars = 8;
constexpr std::size_t kSysopPasswordMaxChars = 255;
// Wrong answers in one call after which SYS is refused for the rest of it.
constexpr int kSysopTriesPerCall = 3;

struct SysopPassword {
    std::string text;     // usable when `problem` is empty
    std::string problem;  // why the file gives no password, for the operator's screen
};
// The password in SYSOP.PWD's content: its first line, blanks at the ends taken off, at least
// kSysopPasswordMinChars characters, no blank or control byte in it. nullopt content: no file.
SysopPassword parseSysopPassword(const std::optional<std::string>& fileContent);

// kChallengePositions different positions (1-based) in a password of `length` characters, each
// drawn with `draw(n)`, a number below n, from the positions not taken yet.
std::vector<std::size_t> challengePositions(std::size_t length,
                                            const std::function<std::uint32_t(std::uint32_t)>& draw);

// The characters at the positions.
std::string expectedAnswer(std::string_view password, const std::vector<std::size_t>& positions);

// The caller's answer against the expected one, in a time that does not depend on where they
// differ. Blanks at the ends of the answer do not count.
bool answerMatches(std::string_view answer, std::string_view expected);

// The SYS command.
void sysopChallenge(Pbbs& pbbs);

// True when the caller may do what the sysop may (kill any message).
bool hasSysopRights(const Pbbs& pbbs);

}  // namespace meridian
