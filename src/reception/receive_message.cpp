// The reception of one message, step by step in the order the station has always run
// it: limit, early checks, S line, known BID, number, answer, subject, header, body, completion
// and clean-up. The message file is written under a work name and renamed into place only
// when the body is complete, so a reception cut off at any point leaves no half message.
#include "reception/receive_message.h"

#include <optional>
#include <string>

#include "common/sounds.h"
#include "common/time_limits.h"
#include "reception/addresses.h"
#include "reception/reception_io.h"
#include "reception/routing.h"
#include "reception/sline.h"

namespace meridian {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::string_view kTncPrompt = "cmd:";

constexpr Micros kLinkWaitSliceMicros = 1'000'000;     // a wait for link input looks round this often
constexpr Micros kNoticeQuietMicros = 1'000'000;       // the TNC's prompt or notice, with nothing after it
constexpr Micros kHalfLineFailureMicros = 30'000'000;  // an unfinished line standing still: a failed read
constexpr std::size_t kSubjectTailBytes = 64;          // of an unfinished subject, for the notice checks
// A forwarding neighbour that sends nothing for this long in the middle of a message is gone
// (the silence limit of the forwarding dialogues); the message is not stored.

// "End" in the steps below: go to the clean-up.
struct EndOfReception {};

// A line the TNC has ended (an error 57, the line gone, or 52, the channel closed under us).
bool linkGone(const DosError& error) {
    return error.number() == kDeviceIoError || error.number() == kBadFileNameOrNumber;
}

// Since when the link input has stood still: the time a byte last came (the amount waiting
// changed), or the first look.
class Stillness {
public:
    Micros since(Machine& machine, std::size_t waiting) {
        const Micros now = machine.clockMicros();
        if (!started_ || waiting != seen_) {
            started_ = true;
            seen_ = waiting;
            since_ = now;
        }
        return since_;
    }
    void restart() { started_ = false; }

private:
    bool started_ = false;
    std::size_t seen_ = 0;
    Micros since_ = 0;
};

bool isHeaderLine(std::string_view line) {
    for (std::string_view prefix : {"Date:", "From:", "Message-ID:", "Message-Id:", "To:", "Subject:"}) {
        if (startsWith(line, prefix)) return true;
    }
    return false;
}

class Reception {
public:
    Reception(Machine& machine, HandoverBlock& block, StoreFiles& files)
        : context_{machine, block, files}, machine_(machine), block_(block), files_(files) {}

    ReceptionResult run() {
        try {
            steps();
        } catch (const EndOfReception&) {
        } catch (...) {
            cleanUp();
            throw;
        }
        cleanUp();
        return result_;
    }

private:
    bool forwardMode() const { return block_.forwardMode == 1; }
    bool quietMode() const { return block_.quietMode == 1; }
    bool userMode() const { return !forwardMode(); }
    [[noreturn]] void end() { throw EndOfReception{}; }
    // End after the sender was told that its message is not taken (or got no answer at all).
    [[noreturn]] void refuse() {
        result_ = ReceptionResult::Refused;
        end();
    }

    // An answer for the station on the link; in quiet mode the user is at the console. A user's
    // answers repeat what the user typed (the addressee, the subject), so the stream-switch
    // characters are taken out of them.
    void answer(std::string_view text) {
        if (quietMode()) return;
        if (forwardMode()) {
            sendOnLink(context_, text);
            return;
        }
        sendOnLink(context_, withoutStreamSwitches(text));
    }

    void showStatusFigures() {
        TextScreen& screen = machine_.screen();
        screen.locate(25, 55);
        screen.setColours(receptioncolour::kStatusFigures, screen.background());
        screen.print(std::to_string(machine_.freeStackBytes()) + "/" + std::to_string(machine_.freeStringBytes()) +
                     "     ");
        screen.setColours(static_cast<int>(block_.textColour), screen.background());
        screen.locate(24, 1);
    }

    // Abandon the body: the station at the other end is disconnected.
    [[noreturn]] void abandon() {
        block_.abortFlag = 1;
        if (!quietMode()) sendDisconnect(context_);
        end();
    }

    // The key that ends a wait is taken, so it does not answer the caller's next question.
    bool keyTaken() { return !machine_.inkey().empty(); }

    // The TNC's prompt, or its disconnect notice, at the end of what has come of a line.
    bool endsWithLinkNotice(std::string_view begun) const {
        const std::string& disconnectText = block_.disconnectText;
        return endsWith(begun, kTncPrompt) || (!disconnectText.empty() && endsWith(begun, disconnectText));
    }

    // The checks of a wait that found nothing new on the link: the operator's key and too many
    // failed steps abandon the message; the TNC's prompt or disconnect notice at the end of the
    // unfinished line `begun`, with nothing after it for a while, means the link is down.
    void checkWhileWaiting(std::string_view begun, Stillness& stillness) {
        if (keyTaken() || block_.abortFlag > 15) abandon();
        const Micros quietSince = stillness.since(machine_, begun.size());
        const Micros now = machine_.clockMicros();
        if (endsWithLinkNotice(begun) && now >= quietSince + kNoticeQuietMicros) end();
        // The silence limit runs from the last byte, whatever else the wait counts meanwhile.
        if (forwardMode() && now >= quietSince + kNeighbourSilenceMicros) end();
        if (!forwardMode() && !quietMode() && now >= quietSince + kUserSilenceMicros) end();
    }

    // A failed read of the link: counted; a link that is gone ends the reception (no disconnect
    // is sent, there is nothing left to disconnect).
    void linkReadFailed(const DosError& error) {
        countFailure(context_, error);
        if (linkGone(error)) end();
        if (block_.abortFlag > 15) abandon();
    }

    // The subject: bytes up to a carriage return or a line feed; the first 50 are kept.
    std::string readSubjectFromLink() {
        std::string subject;
        std::string tail;  // the last bytes of the subject so far, for the notice checks
        Stillness stillness;
        for (;;) {
            std::string byte;
            try {
                byte = machine_.readBytes(kLinkChannel, 1);
            } catch (const DosError& error) {
                linkReadFailed(error);
                continue;
            }
            if (byte.empty()) {
                std::size_t waiting = 0;
                try {
                    waiting = machine_.bytesWaiting(kLinkChannel);
                } catch (const DosError& error) {
                    linkReadFailed(error);
                    continue;
                }
                if (waiting == 0) {
                    checkWhileWaiting(tail, stillness);
                    machine_.waitForByteOrKey(machine_.clockMicros() + kLinkWaitSliceMicros, {kLinkChannel});
                }
                continue;
            }
            const char c = byte[0];
            if (c == '\r' || c == '\n') return subject;
            if (subject.size() < kSubjectMaxChars) subject += c;
            tail += c;
            if (tail.size() > kSubjectTailBytes) tail.erase(0, tail.size() - kSubjectTailBytes);
            stillness.restart();
        }
    }

    // One body line up to a carriage return (not included). The machine hands over a line longer
    // than its channel buffer in pieces, so nothing is lost and no buffer grows without limit.
    // While the line is unfinished the wait still ends on the operator's key, on too many
    // failed steps, and on the TNC's prompt or notice; an unfinished line that stands still for
    // 30 seconds counts as a failed read. After a line that ended with the disconnect notice (a
    // notice glued to a half line), 30 seconds of silence mean the link is down.
    std::string readBodyLineFromLink(bool afterGluedNotice) {
        Stillness stillness;
        Micros failureStretch = -1;  // the stillness the failures below were counted in
        int failuresCounted = 0;
        for (;;) {
            std::optional<std::string> line;
            try {
                line = machine_.readLineWithin(kLinkChannel, kLinkWaitSliceMicros);
            } catch (const DosError& error) {
                linkReadFailed(error);
                continue;
            }
            if (line) return std::move(*line);
            std::string begun;
            countingStep(context_, [&] { begun = machine_.peekBytes(kLinkChannel, SIZE_MAX); });
            checkWhileWaiting(begun, stillness);
            const Micros quietSince = stillness.since(machine_, begun.size());
            const Micros now = machine_.clockMicros();
            if (begun.empty()) {
                if (afterGluedNotice && now >= quietSince + kHalfLineFailureMicros) end();
                continue;  // nothing of a line has come: only the silence limit ends it
            }
            // Every 30 seconds the unfinished line stands still count one failed read; the
            // stillness itself goes on, so the silence limit still ends the wait in time.
            if (quietSince != failureStretch) {
                failureStretch = quietSince;
                failuresCounted = 0;
            }
            const Micros nextFailureAtMicros = quietSince + (failuresCounted + 1) * kHalfLineFailureMicros;
            if (now >= nextFailureAtMicros) {
                countFailure(context_, DosError(kDeviceTimeout, "a body line left unfinished"));
                ++failuresCounted;
            }
        }
    }

    // One line typed at the console: Enter ends it, Backspace edits; every other key is kept,
    // Ctrl-Z included, up to 255 characters.
    // One line typed at the keyboard; an operator who types nothing for as long as a silent
    // caller is given has left it, and the message is not stored.
    std::string readTypedLine() {
        std::string typed;
        TextScreen& screen = machine_.screen();
        Micros lastKey = machine_.clockMicros();
        for (;;) {
            const std::string key = machine_.inkey();
            if (key.empty()) {
                const Micros still = machine_.clockMicros() - lastKey;
                if (still >= kUserSilenceMicros) {
                    screen.print("\r");
                    end();
                }
                machine_.sleepSeconds(static_cast<double>(kUserSilenceMicros - still) / 1e6);  // a key ends it early
                continue;
            }
            lastKey = machine_.clockMicros();
            if (key.size() != 1) continue;
            const char c = key[0];
            if (c == '\r') break;
            if (c == '\b') {
                if (!typed.empty()) {
                    typed.pop_back();
                    screen.print("\b \b");
                }
                continue;
            }
            if (typed.size() < 255) {
                typed += c;
                screen.print(key);
            }
        }
        screen.print("\r");
        return typed;
    }

    // A line into the message file; one that fails leaves the message incomplete.
    void storeLine(std::string_view text) {
        const bool written = countingStep(context_, [&] {
            if (!messageFile_) throw DosError(kBadFileNameOrNumber, "message file not open");
            messageFile_->write(std::string(text) + "\r\n");
        });
        if (!written) incomplete_ = true;
    }

    void releaseAddressTable() {
        table_.text.clear();
        table_.text.shrink_to_fit();
    }

    void steps() {
        // Status figures.
        showStatusFigures();

        // Received-message limit.
        std::string countText;
        countingStep(context_, [&] {
            std::optional<std::string> content = files_.read(storepath::kMessageCount);
            if (!content) {
                files_.append(storepath::kMessageCount, "");
                content.emplace();
            }
            countText = std::move(*content);
        });
        block_.counterText = countText;
        block_.countValue = static_cast<float>(wholeNumber(countText, kCounterNumber));
        if (wholeNumber(countText, kCounterNumber) > kReceptionLimitCount) {
            machine_.tone(900, 10);
            showLine(context_, "Can't accept any more messages at this time...", receptioncolour::kNotice);
            answer("Can't accept any more messages at this time...");
            machine_.sleepSeconds(3);
            answer(
                "\x03"
                "D");
            machine_.sleepSeconds(1);
            answer("D");
            end();
        }

        // Preparation.
        countingStep(context_, [&] {
            if (!files_.length(storepath::kBidList)) files_.append(storepath::kBidList, "");
        });
        block_.abortFlag = 0;
        std::string line = upperCase(std::string_view(block_.commandLine).substr(0, kSLineMaxBytes));
        // A sender that ends its lines with CR LF leaves the line feed in front of the S line.
        while (!line.empty() && line.front() == '\n') line.erase(0, 1);

        // Early checks.
        if (userMode() && (line.size() < 5 || contains(line, "-"))) {
            showLine(context_, "Do NOT use SSID's.", static_cast<int>(block_.textColour));
            answer("Do NOT use SSID's.");
            refuse();
        }
        if (!contains(line, " ")) refuse();
        if (userMode()) {
            if (rejectedByList(context_, line)) {
                attentionBeep(context_.machine);
                showLine(context_, block_.rejectAnswer, receptioncolour::kRefusal);
                answer(block_.rejectAnswer);
                refuse();
            }
            if (line.size() > 9 && !contains(line, "@")) refuse();
        }

        // 5.-7. Parse the S line, clean its fields, the type letter.
        const std::string ownCall = upperCase(trimBlanks(block_.ownCall));
        fields_ = readSLine(line, ownCall);

        // Known BID. Before it, a BID no station gives (a bare "$", one too long or holding
        // a blank or a stream switch): refused like a rejected message, so nothing goes into
        // BID.NUM that RELAY would later send in its S lines.
        if (!fields_.bid.empty() && !wellFormedBid(fields_.bid)) {
            machine_.debug("reception: BID refused: " + fields_.bid.substr(0, 20));
            attentionBeep(context_.machine);
            showLine(context_, block_.rejectAnswer, receptioncolour::kRefusal);
            answer(block_.rejectAnswer);
            refuse();
        }
        if (bidWorthChecking(fields_.bid)) {
            bool known = false;
            countingStep(context_, [&] { known = bidKnown(files_, fields_.bid); });
            if (known) {
                attentionBeep(context_.machine);
                showLine(context_, block_.dupBidAnswer, receptioncolour::kRefusal);
                answer(block_.dupBidAnswer);
                refuse();
            }
        }

        // Sender and own address.
        const std::string partner = fieldCall(block_.partnerCall);
        if (fields_.from.empty()) fields_.from = partner;
        if (!ownCall.empty() && (fields_.to == cutToFieldCall(ownCall) || fields_.at == cutToFieldCall(ownCall))) {
            fields_.at.clear();
            fields_.bid.clear();
        }
        block_.atBbs = fields_.at;
        if (fields_.from != partner) {
            savedRequester_ = block_.requesterCall;
            block_.requesterCall.clear();
        }

        // Type adjustments.
        adjustTypeForBulletins(fields_);

        // Message number: used up from here on whatever happens.
        takeMessageNumber();

        // Addressee required.
        if (fields_.to.empty()) {
            showLine(context_, "Not a valid SYNTAX for sending message!", static_cast<int>(block_.textColour));
            answer("Not a valid SYNTAX for sending message!");
            refuse();
        }

        // H-address required (user mode).
        routingAddress_ = fields_.hSuffix;
        if (userMode() && fields_.atHasDigit && !fields_.at.empty() && fields_.hSuffix.empty()) {
            std::optional<std::string> found = findHAddress(context_, fields_.at);
            if (!found) {
                for (const std::string& text :
                     {"Can't find the 'H' address for " + fields_.at + ". You must supply it.",
                      std::string("Here is an example,  <S Q3RST @ Q6UVW.CA.USA.NA>."),
                      "Use the CB command to look up address for " + fields_.to + "."}) {
                    if (!quietMode()) {
                        answer(text);
                        machine_.sleepSeconds(1);
                    }
                    showLine(context_, text, static_cast<int>(block_.textColour));
                }
                refuse();
            }
            fields_.hAddress = *found;
            routingAddress_ = *found;
        }

        // BID for user messages.
        if (userMode() && fields_.bid.empty() && !fields_.at.empty()) {
            fields_.bid = "$" + std::to_string(number_) + "_" + ownCall;
            showLine(context_, "BID number created by MERIDIAN as " + fields_.bid, receptioncolour::kNotice);
        }

        // Open the message file (under its work name), load ADDRS.BBS, learn the H-address.
        countingStep(context_, [&] { messageFile_ = files_.create(storepath::messageWorkFile(number_)); });
        // Without a message file nothing can be stored: no "Ok" for a message that would be lost.
        if (!messageFile_) end();
        loadAddressTable(context_, table_);
        learnHAddress(context_, table_, fields_.hAddress);

        // Answer and subject.
        if (forwardMode()) {
            answer("Ok - send it.");
            showLine(context_, "Ok - send it.", static_cast<int>(block_.textColour));
        } else {
            std::string prompt =
                "Enter subject TITLE for message #" + std::to_string(number_) + ", 25 chrs. max. (CTRL-Z to ABORT).";
            showLine(context_, prompt, receptioncolour::kPrompt);
            answer(prompt);
        }
        std::string subject = quietMode() ? readTypedLine() : readSubjectFromLink();
        subject = subject.substr(0, kSubjectMaxChars);
        const std::string& disconnectText = block_.disconnectText;
        if ((!disconnectText.empty() && contains(subject, disconnectText)) ||
            contains(subject, std::string(1, kCtrlZ)) || endsWith(subject, kTncPrompt)) {
            showLine(context_, withoutControlBytes(subject), receptioncolour::kTitle);
            end();
        }
        // The subject goes into the store's lines and later to other stations' TNCs.
        subject = withoutControlBytes(subject);
        if (subject.empty()) subject = "No subject entered by user.";
        // A typed subject is on the screen already, as the operator typed it.
        if (!quietMode()) showLine(context_, subject, receptioncolour::kTitle);
        subject_ = subject;

        // Header.
        MessageHeader header;
        header.identifier = fields_.bid.empty() ? std::to_string(number_) : fields_.bid.substr(1, 20);
        header.to = fields_.to;
        header.atBbs = fields_.at.empty() ? ownCall : fields_.at;
        header.date = machine_.dateText();
        header.time = machine_.timeText();
        header.from = fields_.from;
        header.fromBbs = fields_.bidBbs;
        header.subject = subject_;
        const bool headerWritten = countingStep(context_, [&] {
            if (!messageFile_) throw DosError(kBadFileNameOrNumber, "message file not open");
            messageFile_->write(formatMessageHeader(header));
        });
        if (!headerWritten) incomplete_ = true;

        // Body.
        readBody();

        // Completion.
        complete(ownCall);
    }

    void takeMessageNumber() {
        bool taken = countingStep(context_, [&] { number_ = takeFreeMessageNumber(files_); });
        // Without a number safely recorded in MESSAGE.CNT nothing can be stored.
        if (!taken) end();
        if (number_ > kLargestMessageNumber) {
            showLine(context_, "Message numbers are used up: MESSAGE.CNT is at " + std::to_string(number_ - 1) + ".",
                     receptioncolour::kNotice);
            block_.abortFlag += 1;
            end();
        }
    }

    void readBody() {
        // The operator at the keyboard is told how to end the text too, on the screen only.
        if (userMode()) {
            const std::string prompt = "Enter message, (CTRL-Z) or (/EX) to END.";
            showLine(context_, prompt, receptioncolour::kPrompt);
            if (!quietMode()) answer(prompt);
        }
        const int colour = static_cast<int>(block_.textColour);
        const std::string& disconnectText = block_.disconnectText;
        bool afterGluedNotice = false;
        for (;;) {
            if (!quietMode() && (keyTaken() || block_.abortFlag > 15)) abandon();
            showStatusFigures();

            if (quietMode()) {
                std::string typed = readTypedLine();
                if (startsWith(typed, "/EX") || startsWith(typed, "/ex")) {
                    storeLine(" ");
                    break;
                }
                if (contains(typed, std::string(1, kCtrlZ))) {
                    typed.pop_back();
                    storeLine(typed);
                    storeLine(" ");
                    size_ += static_cast<long>(typed.size());
                    break;
                }
                storeLine(typed);
                size_ += static_cast<long>(typed.size());
                continue;
            }

            std::string line = readBodyLineFromLink(afterGluedNotice);
            // A leading line feed (a sender ending lines with CR LF) is removed first, so the
            // R: test below sees the line as it was sent.
            if (!line.empty() && line.front() == '\n') line.erase(0, 1);
            const bool routingLine = startsWith(line, "R:");
            if (routingLine) {
                line = line.substr(0, kRLineMaxChars);
                routingLines_ += line;
                lastRAddress_ = withoutControlBytes(extractRAddress(line));
                if (forwardMode()) learnFromRLine(context_, table_, lastRAddress_);
            }
            if (isHeaderLine(line)) {
                showLine(context_, line, receptioncolour::kRoutingLine);
                continue;
            }
            if (line.size() < 20 && !disconnectText.empty() && line.substr(0, 16) == disconnectText) end();
            // The notice glued to the end of a half line: the link is down if nothing follows.
            afterGluedNotice =
                !disconnectText.empty() && line.size() > disconnectText.size() && endsWith(line, disconnectText);
            if (startsWith(line, "/EX") || startsWith(line, "/ex")) {
                showLine(context_, " ", colour);
                storeLine(" ");
                break;
            }
            if (line == std::string(1, kCtrlZ)) {
                storeLine(" ");
                break;
            }
            if (contains(line, std::string(1, kCtrlZ))) {
                line.pop_back();
                showLine(context_, line, colour);
                storeLine(line);
                storeLine(" ");
                size_ += static_cast<long>(line.size());
                break;
            }
            showLine(context_, line, colour);
            storeLine(line);
            if (!routingLine) {
                size_ += static_cast<long>(line.size());
                releaseAddressTable();
            }
        }
        done_ = true;
    }

    void complete(const std::string& ownCall) {
        // A message file that missed a write is not the message the sender sent.
        if (!done_ || incomplete_) end();
        // Once the body is in, the message is stored whole before a stop of the station is taken.
        const Machine::StopHold hold(machine_);
        const std::string origin = lastRAddress_.empty() ? ownCall : lastRAddress_;
        const std::uint64_t homeTableLength = learnHomeAddress(context_, fields_.from, origin, fields_.bidBbs);

        // The file is complete: flush it and give it its real name. Only then does a directory
        // line point at it.
        bool inPlace = countingStep(context_, [&] {
            if (!messageFile_) throw DosError(kBadFileNameOrNumber, "message file not open");
            messageFile_->finish();
            messageFile_.reset();
            files_.renameOver(storepath::messageWorkFile(number_), storepath::messageFile(number_));
        });
        if (!inPlace) end();
        stored_ = true;

        DirectoryEntry entry;
        entry.number = number_;
        entry.type = finalType(fields_);
        entry.size = size_;
        entry.to = fields_.to;
        entry.atBbs = fields_.at;
        entry.from = fields_.from;
        entry.date = machine_.dateText();
        entry.subject = subject_;
        bool listed = countingStep(context_, [&] { appendDirectoryLine(files_, storepath::kDirectory, entry); });
        if (!listed) {
            // A message file no directory line names would only be litter: take it away, and
            // record no BID, so the sender may offer the message again.
            try {
                files_.remove(storepath::messageFile(number_));
            } catch (const DosError&) {}
            end();
        }

        DirectoryEntry shown = entry;
        shown.subject = shown.subject.substr(0, 27);
        const std::string shownLine = formatDirectoryLine(shown);
        showLine(context_, "", static_cast<int>(block_.textColour));
        showLine(context_, kDirectoryHeading, static_cast<int>(block_.textColour));
        showLine(context_, shownLine, receptioncolour::kStored);
        if (userMode()) {
            answer(" ");
            answer(kDirectoryHeading);
            answer(shownLine);
        }
        const bool forwardListed =
            countingStep(context_, [&] { appendDirectoryLine(files_, storepath::kForward, entry); });

        countingStep(context_, [&] { writeMessageCount(files_, wholeNumber(block_.counterText, kCounterNumber) + 1); });

        bool routed = true;
        if (!fields_.at.empty()) {
            const std::string oldCounterText = block_.counterText;
            block_.counterText = std::to_string(number_);
            block_.atBbs = fields_.at;
            // The routing step marks a failure by setting abortFlag to 1: keep the count of
            // failures already made rather than letting it drop back.
            const float failuresBefore = block_.abortFlag;
            routed = routeMessage(context_, routingLines_, entry.type, routingAddress_);
            if (block_.abortFlag < failuresBefore) block_.abortFlag = failuresBefore;
            block_.counterText = oldCounterText;
        }

        // The BID is recorded last, once the message is listed, on its neighbours' lists and
        // flagged: a cut-off before this point lets the sender offer the message again instead
        // of its being refused as known and never forwarded. So is a message whose forward line
        // or routing could not be written.
        if (!fields_.bid.empty() && forwardListed && routed) {
            countingStep(context_, [&] { recordBid(files_, number_, fields_.bid); });
        }
        if (userMode() && fields_.bid.empty() && (isBulletinType(fields_.type) || fields_.to == "SYSOP")) {
            countingStep(context_, [&] { recordBid(files_, number_, "$" + std::to_string(number_) + "_" + ownCall); });
        }
        cutAddressFile(context_, homeTableLength);

        if (isPersonalType(entry.type)) {
            machine_.screen().locate(24, 1);
            const std::string command =
                "COPY \\MSG\\" + std::to_string(number_) + ".MSG \\BBS\\RELAY\\" + std::to_string(number_) + ".BAK";
            // The copy is the archive's, not part of the reception: its failure is only noted.
            int status = 0;
            try {
                status = machine_.runCommand(command);
            } catch (const DosError& error) {
                status = error.number();
            }
            if (status != 0) machine_.debug("reception: " + command + " failed with " + std::to_string(status));
        }
        // Stored whole means findable by the forwarder too: listed for forwarding and routed.
        if (routed && forwardListed) result_ = ReceptionResult::Stored;
    }

    // Clean-up: failures here are ignored without being counted.
    void cleanUp() {
        if (messageFile_) {
            try {
                messageFile_->finish();
            } catch (const DosError&) {}
            messageFile_.reset();
        }
        if (number_ > 0 && !stored_) {
            try {
                if (files_.length(storepath::messageWorkFile(number_))) {
                    files_.remove(storepath::messageWorkFile(number_));
                }
            } catch (const DosError&) {}
        }
        releaseAddressTable();
        if (savedRequester_) block_.requesterCall = *savedRequester_;
    }

    ReceptionContext context_;
    Machine& machine_;
    HandoverBlock& block_;
    StoreFiles& files_;

    SLineFields fields_;
    std::string routingAddress_;  // what the routing step gets: the H-suffix or the line found
    long number_ = 0;
    std::unique_ptr<StoreWriter> messageFile_;
    LoadedAddressTable table_;
    std::string subject_;
    long size_ = 0;
    std::string routingLines_;
    std::string lastRAddress_;
    bool done_ = false;        // the sender ended the body
    bool incomplete_ = false;  // a write of the message file failed
    ReceptionResult result_ = ReceptionResult::NotStored;
    bool stored_ = false;  // the message file is in place under its real name
    std::optional<std::string> savedRequester_;
};

}  // namespace

ReceptionResult receiveMessage(Machine& machine, HandoverBlock& block, StoreFiles& files) {
    Reception reception(machine, block, files);
    return reception.run();
}

ReceptionResult receiveMessage(Machine& machine, HandoverBlock& block) {
    DriveStoreFiles files(machine.drive());
    return receiveMessage(machine, block, files);
}

}  // namespace meridian
