// The caller's S line to the reception in user mode.
#include "pbbs/sending.h"

#include <cstdint>

#include "common/text_rules.h"
#include "common/time_limits.h"
#include "platform/errors.h"
#include "reception/receive_message.h"
#include "store/store.h"

namespace meridian {

namespace {}  // namespace

CallerSLine callerSLine(std::string_view line) {
    CallerSLine result;
    std::string kept;
    // The fields as the reception reads them: "<" runs up to the next "@" or "$", "$" to the
    // end of the line.
    enum class Field { Other, Sender, Bid } field = Field::Other;
    for (const char c : withoutStreamSwitches(line)) {
        if (field == Field::Bid) continue;
        if (c == '$') {
            field = Field::Bid;
            result.bidDropped = true;
            continue;
        }
        if (c == '<') {
            field = Field::Sender;
            result.senderDropped = true;
            continue;
        }
        if (field == Field::Sender && c != '@') continue;
        if (c == '@') field = Field::Other;
        kept += c;
    }
    // One blank between words, none at the ends.
    std::string tidy;
    for (const char c : trimBlanks(kept)) {
        if (c == ' ' && !tidy.empty() && tidy.back() == ' ') continue;
        tidy += c;
    }
    result.line = tidy;
    return result;
}

void sendMessage(Pbbs& pbbs, std::string_view line) {
    Machine& m = pbbs.machine;
    HandoverBlock& b = pbbs.block;
    const CallerSLine sLine = callerSLine(line);
    if (sLine.senderDropped) sendToCaller(pbbs, "The sender is you: the \"<\" field is not used.");
    if (sLine.bidDropped) sendToCaller(pbbs, "The station gives the BID: the \"$\" field is not used.");

    ReceptionResult result = ReceptionResult::NotStored;
    {
        const LentFields lent(b);
        b.commandLine = sLine.line;
        b.forwardMode = 0;
        b.quietMode = pbbs.atKeyboard ? 1 : 0;
        b.partnerCall = pbbs.callerBase;
        result = receiveMessage(m, b);
    }
    pbbs.lastHeard = m.clockMicros();
    if (result != ReceptionResult::NotStored || pbbs.atKeyboard) {
        if (result == ReceptionResult::NotStored) sendToCaller(pbbs, "Message not stored.");
        return;
    }
    // The reception ends without a word when the link went down (its notice in the subject or
    // the body) and when it disconnected the caller itself: the TNC then shows its prompt.
    m.pause(kPromptWaitMicros);
    std::string waiting;
    if (skipOnError([&] { waiting = m.peekBytes(1, SIZE_MAX); }) != 0 || contains(upperCase(waiting), kTncPrompt)) {
        pbbs.linkDown = true;
        return;
    }
    sendToCaller(pbbs, "Message not stored.");
}

}  // namespace meridian
