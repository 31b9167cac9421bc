// The check for mail to forward: the mail flag's length, FWD.TIM's hours as a
// substring test, and the three results shown in the framed window "K".
#include "utilities/mail_check.h"

#include "common/text_rules.h"
#include "console/framed_window.h"
#include "platform/colours.h"
#include "platform/errors.h"

namespace meridian {

namespace {

using namespace colour;
// FWD.TIM lines read at most; a file longer than this is not a schedule.
constexpr int kFwdTimLineLimit = 1000;

}  // namespace

bool forwardingHourIn(const std::vector<std::string>& lines, std::string_view hourDigits) {
    for (const std::string& line : lines) {
        if (contains(line, hourDigits) || contains(line, "*")) return true;
    }
    return false;
}

void checkMail(Console& c, int& forwardNow, int& notYet, int& mailWaiting) {
    Machine& m = c.machine;
    TextScreen& screen = m.screen();
    const DosDrive& drive = m.drive();
    notYet = 0;
    drawWindow(c, window::kMailToForward);
    screen.setColours(kWhite, kBlue);
    screen.locate(10, 5);
    screen.print("Checking to see if any mail to forward...");

    std::uint64_t length = 0;
    skipOnError([&] {
        DosFile flag = drive.open("\\BBS\\MFR\\MAIL", FileMode::Binary);
        length = flag.length();
        flag.close();
    });
    forwardNow = 0;
    mailWaiting = length == 0 ? 0 : 1;
    if (mailWaiting == 1) {
        const std::string hour = m.timeText().substr(0, 2);
        std::vector<std::string> lines;
        skipOnError([&] {
            DosFile hours = drive.open("FWD.TIM", FileMode::Input);
            while (!hours.eof() && static_cast<int>(lines.size()) < kFwdTimLineLimit) {
                lines.push_back(cutTo(hours.readLine(), kMaxLineLength));
            }
        });
        if (forwardingHourIn(lines, hour)) forwardNow = 1;
        if (forwardNow == 0) notYet = 1;
    }

    screen.setColours(kYellow, kBlue);
    if (forwardNow == 0 && notYet == 0) {
        screen.locate(11, 5);
        screen.print("There is no mail to forward!");
        skipOnError([&] { drive.remove("\\MSG\\MESSAGE.FWD"); });
    }
    if (mailWaiting == 1) {
        screen.locate(12, 5);
        screen.print("There is mail to be forwarded!");
    }
    if (forwardNow == 0 && notYet == 1) {
        screen.locate(11, 5);
        screen.print("It's not time to forward the mail yet!");
    }
    screen.setColours(static_cast<int>(c.block.textColour), kBlack);
}

}  // namespace meridian
