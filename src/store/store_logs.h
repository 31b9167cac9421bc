// The forwarding files beside the message store: the per-neighbour lists, the mail flag, the
// hold rules and hold log, the missing-BID log, the sent log and the daily statistics. Names and
// line texts only (lines without their CR LF); the routing step and RELAY do the writing.
#pragma once

#include <string>
#include <string_view>

namespace meridian {

namespace forwardpath {
inline constexpr std::string_view kRoutingFile = "\\MERIDIAN\\RELAY.BBS";
inline constexpr std::string_view kMailFlag = "\\BBS\\MFR\\MAIL";
inline constexpr std::string_view kHoldRules = "\\MERIDIAN\\MESSAGE.HLD";
inline constexpr std::string_view kHoldLog = "\\MERIDIAN\\HOLDING.MSG";
inline constexpr std::string_view kNoBidLog = "\\BBS\\MFR\\NO-BID.MSG";
// \BBS\MFR\<call>.MFD
std::string neighbourList(std::string_view call);
// \BBS\MFR\<MM-DD>.MSG for the clock's date text MM-DD-YYYY.
std::string sentLog(std::string_view dateText);
// \BBS\STATS\<MM-DD>.STS
std::string statistics(std::string_view dateText);
}  // namespace forwardpath

inline constexpr std::string_view kMailFlagContent = "YES\r\n";

// The two lines a new MESSAGE.HLD holds until the operator replaces the first.
inline constexpr std::string_view kHoldRulesLine1 =
    "Enter TO, AT or FROM field on a single line only, seperated by a space";
inline constexpr std::string_view kHoldRulesLine2 = "for messages you want to put on hold, not to forward.";

std::string holdAsPerRulesLine(long number);  // "Holding msg #12 as per MESSAGE.HLD."
std::string holdForSysopLine(long number);    // "Holding msg #12 for SYSOP intervention."
std::string noBidLine(long number);           // "Message #12 has no BID number and has not been forwarded."
// "\rSent the following to Q6UVW on 01-02-1992 / 10:11:12."
std::string sentLogHeading(std::string_view call, std::string_view dateText, std::string_view timeText);
// The statistics lines of a RELAY start: a one-blank line, then "Forwarding attempt at ...".
std::string statisticsAttemptLines(std::string_view timeText, std::string_view dateText);
std::string statisticsDisconnectLine(std::string_view timeText, std::string_view dateText);

}  // namespace meridian
