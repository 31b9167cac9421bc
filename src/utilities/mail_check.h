// The check for mail to forward: is the mail flag set, and does FWD.TIM name the
// current hour; shown in the framed window "K".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace meridian {

// True when a line of FWD.TIM holds the hour's two digits or "*" (a substring test).
bool forwardingHourIn(const std::vector<std::string>& fwdTimLines, std::string_view hourDigits);

// forwardNow: mail waits and the hour allows it; notYet: mail waits, the hour does not;
// mailWaiting: \BBS\MFR\MAIL is not empty. Deletes \MSG\MESSAGE.FWD when nothing is flagged.
void checkMail(Console& console, int& forwardNow, int& notYet, int& mailWaiting);

}  // namespace meridian
