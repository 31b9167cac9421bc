// The SYS challenge: the password file read for each challenge, the positions from the machine's
// random source, the answer compared in full, and what is logged (never the password).
#include "pbbs/sysop.h"

#include <algorithm>
#include <numeric>

#include "common/text_rules.h"
#include "pbbs/caller_input.h"
#include "pbbs/killing.h"
#include "platform/errors.h"
#include "store/store.h"

namespace meridian {

SysopPassword parseSysopPassword(const std::optional<std::string>& fileContent) {
    if (!fileContent) return {"", "there is no SYSOP.PWD"};
    const std::vector<std::string> lines = splitLines(*fileContent);
    const std::string password = lines.empty() ? std::string() : trimBlanks(lines.front());
    if (password.empty()) return {"", "SYSOP.PWD holds no password"};
    if (password.size() < kSysopPasswordMinChars)
        return {"",
                "the password in SYSOP.PWD is shorter than " + std::to_string(kSysopPasswordMinChars) + " characters"};
    if (password.size() > kSysopPasswordMaxChars)
        return {"",
                "the password in SYSOP.PWD is longer than " + std::to_string(kSysopPasswordMaxChars) + " characters"};
    if (std::any_of(password.begin(), password.end(), [](char c) {
            const auto code = static_cast<unsigned char>(c);
            return c == ' ' || code < 32 || code == 127;
        })) {
        return {"", "the password in SYSOP.PWD holds a blank or a control byte"};
    }
    return {password, ""};
}

std::vector<std::size_t> challengePositions(std::size_t length,
                                            const std::function<std::uint32_t(std::uint32_t)>& draw) {
    std::vector<std::size_t> free(length);
    std::iota(free.begin(), free.end(), std::size_t{1});
    std::vector<std::size_t> positions;
    while (positions.size() < kChallengePositions && !free.empty()) {
        const std::size_t index = draw(static_cast<std::uint32_t>(free.size())) % free.size();
        positions.push_back(free[index]);
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return positions;
}

std::string expectedAnswer(std::string_view password, const std::vector<std::size_t>& positions) {
    std::string answer;
    for (const std::size_t position : positions) {
        if (position >= 1 && position <= password.size()) answer += password[position - 1];
    }
    return answer;
}

bool answerMatches(std::string_view answer, std::string_view expected) {
    const std::string given = trimBlanks(answer);
    // Every character of the expected answer is looked at, whatever the given one holds.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto want = static_cast<unsigned char>(expected[i]);
        const auto got = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        difference |= static_cast<unsigned>(want ^ got);
    }
    return !expected.empty() && difference == 0;
}

bool hasSysopRights(const Pbbs& pbbs) {
    return pbbs.atKeyboard || pbbs.sysopRights;
}

namespace {

void note(Pbbs& pbbs, const std::string& text) {
    pbbs.machine.screen().printLine(text);
    logCall(pbbs.machine, text);
}

// Gone from memory once the challenge is over.
void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

void sysopChallenge(Pbbs& pbbs) {
    Machine& m = pbbs.machine;
    if (pbbs.atKeyboard) {
        sendToCaller(pbbs, "At the keyboard you have the sysop's rights.");
        return;
    }
    if (pbbs.sysopRights) {
        sendToCaller(pbbs, "You have the sysop's rights already.");
        return;
    }
    if (pbbs.sysopFailures >= kSysopTriesPerCall) {
        sendToCaller(pbbs, "No more tries in this call.");
        return;
    }
    if (!privilegedCall(pbbs.privilegedCalls, pbbs.callerBase)) {
        sendToCaller(pbbs, "SYS is for the station's sysop.");
        return;
    }
    SysopPassword password = parseSysopPassword(readStationFile(m.drive(), kSysopPasswordFile));
    if (!password.problem.empty()) {
        m.screen().printLine("SYS from " + pbbs.caller + ": no sysop rights over the air, " + password.problem + ".");
        sendToCaller(pbbs, "No sysop rights over the air at this station.");
        return;
    }
    std::vector<std::size_t> positions;
    if (skipOnError([&] {
            positions = challengePositions(password.text.size(), [&](std::uint32_t n) { return m.randomBelow(n); });
        }) != 0) {
        wipe(password.text);
        m.screen().printLine("SYS from " + pbbs.caller + ": the random source failed; no challenge.");
        sendToCaller(pbbs, "No sysop rights just now.");
        return;
    }
    std::string expected = expectedAnswer(password.text, positions);
    wipe(password.text);

    std::string challenge;
    for (const std::size_t position : positions) challenge += (challenge.empty() ? "" : " ") + std::to_string(position);
    sendToCaller(pbbs, challenge);
    const CallerInput input = readCallerLine(pbbs);
    if (input.event == InputEvent::LinkDown) {
        wipe(expected);
        pbbs.linkDown = true;
        return;
    }
    if (input.event == InputEvent::Deadline) {
        wipe(expected);
        return;  // the session's next read finds the deadline and ends the call
    }
    m.screen().printLine(pbbs.caller + ": (the answer to the sysop challenge)");
    const bool right = input.event == InputEvent::Line && answerMatches(input.text, expected);
    wipe(expected);
    if (right) {
        pbbs.sysopRights = true;
        note(pbbs, pbbs.caller + " has the sysop's rights (SYS answered).");
        sendToCaller(pbbs, "Sysop rights granted.");
        return;
    }
    ++pbbs.sysopFailures;
    note(pbbs, pbbs.caller + " gave a wrong answer to SYS.");
    sendToCaller(pbbs, "Wrong answer: no sysop rights.");
}

}  // namespace meridian
