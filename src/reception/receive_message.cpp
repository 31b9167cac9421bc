// The reception of one message, step by step in the order the station has always run
// it: limit, early checks, S line, known BID, number, answer, subject, header, body, completion
// and clean-up. The message file is written under a work name and renamed into place only
// when the body is complete, so a reception cut off at any point leaves no half message.
#include "reception/receive_message.h"

#include <optional>
#include <string>

#include "reception/addresses.h"
#include "reception/routing.h"
#include "reception/reception_io.h"
#include "reception/sline.h"

namespace meridian {

namespace {

constexpr char kCtrlZ = 26;

// "End" in the steps below: go to the clean-up.
struct EndOfReception {};

// How a wait for link input ended.
enum class LinkWait { ByteReady, KeyPressed, TooManyFailures };

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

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

    void run() {
        try {
            steps();
        } catch (const EndOfReception&) {
        } catch (...) {
            cleanUp();
            throw;
        }
        cleanUp();
    }

private:
    bool forwardMode() const { return block_.forwardMode == 1; }
    bool quietMode() const { return block_.quietMode == 1; }
    bool userMode() const { return !forwardMode(); }
    [[noreturn]] void end() { throw EndOfReception{}; }

    // An answer for the station on the link; in quiet mode the user is at the console.
    void answer(std::string_view text) {
        if (!quietMode()) sendOnLink(context_, text);
    }

    void showStatusFigures() {
        TextScreen& screen = machine_.screen();
        screen.locate(25, 55);
        screen.setColours(kColourWhite, screen.background());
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

    // Wait until a byte is waiting on the link, a key is pressed or too many steps failed.
    // Bytes already waiting are taken first: a key poll that finds nothing would otherwise
    // wait an idle step on every line while the line is busy.
    LinkWait waitForLink() {
        for (;;) {
            std::size_t waiting = 0;
            if (countingStep(context_, [&] { waiting = machine_.bytesWaiting(kLinkChannel); }) && waiting > 0) {
                return LinkWait::ByteReady;
            }
            if (machine_.keyWaiting()) return LinkWait::KeyPressed;
            if (block_.abortFlag > 15) return LinkWait::TooManyFailures;
        }
    }

    // One byte from the link; abandons the reception when the wait is broken off.
    char readLinkByte() {
        for (;;) {
            std::string byte;
            if (countingStep(context_, [&] { byte = machine_.readBytes(kLinkChannel, 1); }) && !byte.empty()) {
                return byte[0];
            }
            if (waitForLink() != LinkWait::ByteReady) abandon();
        }
    }

    // The subject: bytes up to a carriage return or a line feed; the first 50 are kept.
    std::string readSubjectFromLink() {
        std::string subject;
        for (;;) {
            char c = readLinkByte();
            if (c == '\r' || c == '\n') return subject;
            if (subject.size() < kSubjectMaxChars) subject += c;
        }
    }

    // One body line up to a carriage return (not included), once a byte is waiting. The
    // machine hands over a line longer than its channel buffer in pieces, so nothing is lost
    // and no buffer grows without limit. A line cut off by silence is a failed step.
    std::string readBodyLineFromLink() {
        for (;;) {
            if (waitForLink() != LinkWait::ByteReady) abandon();
            std::string line;
            if (countingStep(context_, [&] { line = machine_.readLine(kLinkChannel); })) return line;
        }
    }

    // One line typed at the console: Enter ends it, Backspace edits; every other key is kept,
    // Ctrl-Z included, up to 255 characters.
    std::string readTypedLine() {
        std::string typed;
        TextScreen& screen = machine_.screen();
        for (;;) {
            const std::string key = machine_.waitKey();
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

    void storeLine(std::string_view text) {
        countingStep(context_, [&] {
            if (!messageFile_) throw DosError(kBadFileNameOrNumber, "message file not open");
            messageFile_->write(std::string(text) + "\r\n");
        });
    }

    void releaseAddressTable() {
        table_.text.clear();
        table_.text.shrink_to_fit();
    }

    void steps() {
        // 1. Status figures.
        showStatusFigures();

        // 2. Received-message limit.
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
        block_.countValue = static_cast<float>(textValue(countText));
        if (textValue(countText) > kReceptionLimitCount) {
            machine_.tone(900, 10);
            showLine(context_, "Can't accept any more messages at this time...", kColourLightRed);
            answer("Can't accept any more messages at this time...");
            machine_.sleepSeconds(3);
            answer("\x03" "D");
            machine_.sleepSeconds(1);
            answer("D");
            end();
        }

        // 3. Preparation.
        countingStep(context_, [&] {
            if (!files_.length(storepath::kBidList)) files_.append(storepath::kBidList, "");
        });
        block_.abortFlag = 0;
        std::string line = upperCase(std::string_view(block_.commandLine).substr(0, kSLineMaxBytes));
        // A sender that ends its lines with CR LF leaves the line feed in front of the S line.
        while (!line.empty() && line.front() == '\n') line.erase(0, 1);

        // 4. Early checks.
        if (userMode() && (line.size() < 5 || contains(line, "-"))) {
            showLine(context_, "Do NOT use SSID's.", static_cast<int>(block_.textColour));
            answer("Do NOT use SSID's.");
            end();
        }
        if (!contains(line, " ")) end();
        if (userMode()) {
            if (rejectedByList(context_, line)) {
                attentionBeep(context_);
                showLine(context_, block_.rejectAnswer, kColourLightBlue);
                answer(block_.rejectAnswer);
                end();
            }
            if (line.size() > 9 && !contains(line, "@")) end();
        }

        // 5.-7. Parse the S line, clean its fields, the type letter.
        const std::string ownCall = upperCase(trimBlanks(block_.ownCall));
        fields_ = readSLine(line, ownCall);

        // 8. Known BID.
        if (bidWorthChecking(fields_.bid)) {
            bool known = false;
            countingStep(context_, [&] { known = bidKnown(files_, fields_.bid); });
            if (known) {
                attentionBeep(context_);
                showLine(context_, block_.dupBidAnswer, kColourLightBlue);
                answer(block_.dupBidAnswer);
                end();
            }
        }

        // 9. Sender and own address.
        const std::string partner = upperCase(trimBlanks(block_.partnerCall)).substr(0, 6);
        if (fields_.from.empty()) fields_.from = partner;
        if (!ownCall.empty() && (fields_.to == ownCall.substr(0, 6) || fields_.at == ownCall.substr(0, 6))) {
            fields_.at.clear();
            fields_.bid.clear();
        }
        block_.atBbs = fields_.at;
        if (fields_.from != partner) {
            savedRequester_ = block_.requesterCall;
            block_.requesterCall.clear();
        }

        // 10. Type adjustments.
        adjustTypeForBulletins(fields_);

        // 11. Message number: used up from here on whatever happens.
        takeMessageNumber();

        // 12. Addressee required.
        if (fields_.to.empty()) {
            showLine(context_, "Not a valid SYNTAX for sending message!", static_cast<int>(block_.textColour));
            answer("Not a valid SYNTAX for sending message!");
            end();
        }

        // 13. H-address required (user mode).
        routingAddress_ = fields_.hSuffix;
        if (userMode() && fields_.atHasDigit && !fields_.at.empty() && fields_.hSuffix.empty()) {
            std::optional<std::string> found = findHAddress(context_, fields_.at);
            if (!found) {
                for (const std::string& text :
                     {"Can't find the 'H' address for " + fields_.at + ". You must supply it.",
                      std::string("Here is an example,  <S Q3RST @ Q6UVW.CA.USA.NA>."),
                      "Use the CB command to look up address for " + fields_.to + "."}) {
                    if (!quietMode()) {
                        sendOnLink(context_, text);
                        machine_.sleepSeconds(1);
                    }
                    showLine(context_, text, static_cast<int>(block_.textColour));
                }
                end();
            }
            fields_.hAddress = *found;
            routingAddress_ = *found;
        }

        // 14. BID for user messages.
        if (userMode() && fields_.bid.empty() && !fields_.at.empty()) {
            fields_.bid = "$" + std::to_string(number_) + "_" + ownCall;
            showLine(context_, "BID number created by MERIDIAN as " + fields_.bid, kColourLightRed);
        }

        // 15. Open the message file (under its work name), load ADDRS.BBS, learn the H-address.
        countingStep(context_, [&] { messageFile_ = files_.create(storepath::messageWorkFile(number_)); });
        loadAddressTable(context_, table_);
        learnHAddress(context_, table_, fields_.hAddress);

        // 16. Answer and subject.
        if (forwardMode()) {
            answer("Ok - send it.");
            showLine(context_, "Ok - send it.", static_cast<int>(block_.textColour));
        } else {
            std::string prompt = "Enter subject TITLE for message #" + std::to_string(number_) +
                                 ", 25 chrs. max. (CTRL-Z to ABORT).";
            showLine(context_, prompt, kColourYellow);
            answer(prompt);
        }
        std::string subject = quietMode() ? readTypedLine() : readSubjectFromLink();
        subject = subject.substr(0, kSubjectMaxChars);
        if (subject.empty()) subject = "No subject entered by user.";
        showLine(context_, subject, kColourLightMagenta);
        const std::string& disconnectText = block_.disconnectText;
        if ((!disconnectText.empty() && contains(subject, disconnectText)) || contains(subject, std::string(1, kCtrlZ)) ||
            (subject.size() >= 4 && subject.substr(subject.size() - 4) == "cmd:")) {
            end();
        }
        subject_ = subject;

        // 17. Header.
        MessageHeader header;
        header.identifier = fields_.bid.empty() ? std::to_string(number_) : fields_.bid.substr(1, 20);
        header.to = fields_.to;
        header.atBbs = fields_.at.empty() ? ownCall : fields_.at;
        header.date = machine_.dateText();
        header.time = machine_.timeText();
        header.from = fields_.from;
        header.fromBbs = fields_.bidBbs;
        header.subject = subject_;
        countingStep(context_, [&] {
            if (!messageFile_) throw DosError(kBadFileNameOrNumber, "message file not open");
            messageFile_->write(formatMessageHeader(header));
        });

        // 18. Body.
        readBody();

        // 19. Completion.
        complete(ownCall);
    }

    void takeMessageNumber() {
        bool taken = countingStep(context_, [&] {
            long last = lastMessageNumber(files_);
            long number = last + 1;
            // A lost or damaged counter must not make a new message overwrite a stored one.
            while (number < last + 1'000 && files_.length(storepath::messageFile(number))) ++number;
            writeLastMessageNumber(files_, number);
            number_ = number;
        });
        // Without a number safely recorded in MESSAGE.CNT nothing can be stored.
        if (!taken) end();
        if (number_ > kLargestMessageNumber) {
            showLine(context_, "Message numbers are used up: MESSAGE.CNT is at " + std::to_string(number_ - 1) + ".",
                     kColourLightRed);
            block_.abortFlag += 1;
            end();
        }
    }

    void readBody() {
        if (userMode() && !quietMode()) {
            const std::string prompt = "Enter message, (CTRL-Z) or (/EX) to END.";
            showLine(context_, prompt, kColourYellow);
            answer(prompt);
        }
        const int colour = static_cast<int>(block_.textColour);
        const std::string& disconnectText = block_.disconnectText;
        for (;;) {
            if (!quietMode() && (machine_.keyWaiting() || block_.abortFlag > 15)) abandon();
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

            std::string line = readBodyLineFromLink();
            // A leading line feed (a sender ending lines with CR LF) is removed first, so the
            // R: test below sees the line as it was sent.
            if (!line.empty() && line.front() == '\n') line.erase(0, 1);
            const bool routingLine = startsWith(line, "R:");
            if (routingLine) {
                line = line.substr(0, kRLineMaxChars);
                routingLines_ += line;
                lastRAddress_ = extractRAddress(line);
                if (forwardMode()) learnFromRLine(context_, table_, lastRAddress_);
            }
            if (isHeaderLine(line)) {
                showLine(context_, line, kColourLightBlue);
                continue;
            }
            if (line.size() < 20 && !disconnectText.empty() && line.substr(0, 16) == disconnectText) end();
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
        if (!done_) end();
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
            } catch (const DosError&) {
            }
            end();
        }

        DirectoryEntry shown = entry;
        shown.subject = shown.subject.substr(0, 27);
        const std::string shownLine = formatDirectoryLine(shown);
        showLine(context_, "", static_cast<int>(block_.textColour));
        showLine(context_, kDirectoryHeading, static_cast<int>(block_.textColour));
        showLine(context_, shownLine, kColourLightGreen);
        if (userMode()) {
            answer(" ");
            answer(kDirectoryHeading);
            answer(shownLine);
        }
        const bool forwardListed =
            countingStep(context_, [&] { appendDirectoryLine(files_, storepath::kForward, entry); });

        countingStep(context_, [&] { writeMessageCount(files_, textValue(block_.counterText) + 1); });

        bool routed = true;
        if (!fields_.at.empty()) {
            const std::string oldCounterText = block_.counterText;
            block_.counterText = std::to_string(number_);
            block_.atBbs = fields_.at;
            routed = routeMessage(context_, routingLines_, entry.type, routingAddress_);
            block_.counterText = oldCounterText;
        }

        // The BID is recorded last, once the message is listed, on its neighbours' lists and
        // flagged: a cut-off before this point lets the sender offer the message again instead
        // of its being refused as known and never forwarded. So is a message whose forward line
        // or routing could not be written.
        if (!fields_.bid.empty() && forwardListed && routed) {
            countingStep(context_, [&] { recordBid(files_, number_, fields_.bid); });
        }
        if (userMode() && fields_.bid.empty() && (fields_.type == 'B' || fields_.to == "SYSOP")) {
            countingStep(context_, [&] {
                recordBid(files_, number_, "$" + std::to_string(number_) + "_" + ownCall);
            });
        }
        cutAddressFile(context_, homeTableLength);

        if (entry.type != 'B') {
            machine_.screen().locate(24, 1);
            const std::string command = "COPY \\MSG\\" + std::to_string(number_) + ".MSG \\BBS\\RELAY\\" +
                                        std::to_string(number_) + ".BAK";
            int status = 0;
            countingStep(context_, [&] { status = machine_.runCommand(command); });
            if (status != 0) countFailure(context_, DosError(kDeviceIoError, command));
        }
    }

    // 20. Clean-up: failures here are ignored without being counted.
    void cleanUp() {
        if (messageFile_) {
            try {
                messageFile_->finish();
            } catch (const DosError&) {
            }
            messageFile_.reset();
        }
        if (number_ > 0 && !stored_) {
            try {
                if (files_.length(storepath::messageWorkFile(number_))) {
                    files_.remove(storepath::messageWorkFile(number_));
                }
            } catch (const DosError&) {
            }
        }
        releaseAddressTable();
        if (savedRequester_) block_.requesterCall = *savedRequester_;
    }

    ReceptionContext context_;
    Machine& machine_;
    HandoverBlock& block_;
    StoreFiles& files_;

    SLineFields fields_;
    std::string routingAddress_;   // what the routing step gets: the H-suffix or the line found
    long number_ = 0;
    std::unique_ptr<StoreWriter> messageFile_;
    LoadedAddressTable table_;
    std::string subject_;
    long size_ = 0;
    std::string routingLines_;
    std::string lastRAddress_;
    bool done_ = false;            // the sender ended the body
    bool stored_ = false;          // the message file is in place under its real name
    std::optional<std::string> savedRequester_;
};

}  // namespace

void receiveMessage(Machine& machine, HandoverBlock& block, StoreFiles& files) {
    Reception reception(machine, block, files);
    reception.run();
}

void receiveMessage(Machine& machine, HandoverBlock& block) {
    DriveStoreFiles files(machine.drive());
    receiveMessage(machine, block, files);
}

}  // namespace meridian
