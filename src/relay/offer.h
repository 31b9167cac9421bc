// One listed message offered to the neighbour: the S line, the neighbour's answer, the subject
// dialogue of a TNC mailbox, the subject and R: line, the body with its R: block and pacing,
// Ctrl-Z and the prompt, then the sent log and the kill list. Which position comes next and the
// list rewrite are the exchange's.
#pragma once

#include <string>
#include <string_view>

#include "common/time_limits.h"
#include "relay/relay_state.h"

namespace meridian {

// The body pacing: a 19000 Hz tone of 10 ticks after every line, 3 seconds after every 8th.
constexpr int kBodyLinesBeforePause = 7;
constexpr std::size_t kRLineMaxChars = 79;

// "R:930314/0800z 12@Q9XYZ.#SPR.CA.USA.NA [Springfield]  Z:12345 [MD-109V].", cut to 79.
std::string rLine(std::string_view dateText, std::string_view timeText, long number, const HandoverBlock& block);

// What an answer to an S line says, read as the station reads it (upper case).
enum class Answer {
    Waiting,        // nothing that decides yet
    Accepted,       // begins with "O": send it
    Refused,        // begins with "N", "I" or "REJ": refused, its prompt still to come
    RefusalDone,    // refused, and the prompt is there
    Unknown,        // begins with "U": the neighbour does not take forwarding now
    SubjectAsked,   // a mailbox asks for the subject
    NotUnderstood,  // its prompt with none of these before it: not sent, the message stays listed
};
// The answer text after a refusal is only looked at for the prompt. Blanks before an answer
// are passed over.
Answer readAnswer(std::string_view upperText, bool refused);

// A stored body line as it goes to the neighbour: without the bytes that would end the message
// (Ctrl-Z) or hold the TNC's output (XON, XOFF) in the middle of it.
std::string bodyLineForLink(std::string_view line);

enum class MessageEnd {
    Handled,  // on to the list update (`abortFlag` says whether the position is done)
    Unknown,  // the answer "U": straight to the disconnect, the list left as it was
};
struct MessageResult {
    MessageEnd end = MessageEnd::Handled;
    bool sLineSent = false;
    bool subjectDialogue = false;
    // Not delivered this time (unreadable, or an answer RELAY did not understand): its list
    // entry stays for the next run.
    bool keepListed = false;
};

// The offer of list position `position` (1-based).
MessageResult offerMessage(Relay& relay, int position);

}  // namespace meridian
