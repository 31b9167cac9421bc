// Names and line texts of the forwarding files and logs.
#include "store/store_logs.h"

namespace meridian {

namespace forwardpath {
std::string neighbourList(std::string_view call) {
    return "\\BBS\\MFR\\" + std::string(call) + ".MFD";
}
std::string sentLog(std::string_view dateText) {
    return "\\BBS\\MFR\\" + std::string(dateText.substr(0, 5)) + ".MSG";
}
std::string statistics(std::string_view dateText) {
    return "\\BBS\\STATS\\" + std::string(dateText.substr(0, 5)) + ".STS";
}
}  // namespace forwardpath

std::string holdAsPerRulesLine(long number) {
    return "Holding msg #" + std::to_string(number) + " as per MESSAGE.HLD.";
}

std::string holdForSysopLine(long number) {
    return "Holding msg #" + std::to_string(number) + " for SYSOP intervention.";
}

std::string noBidLine(long number) {
    return "Message #" + std::to_string(number) + " has no BID number and has not been forwarded.";
}

std::string sentLogHeading(std::string_view call, std::string_view dateText, std::string_view timeText) {
    return "\rSent the following to " + std::string(call) + " on " + std::string(dateText) + " / " +
        std::string(timeText) + ".";
}

std::string statisticsAttemptLines(std::string_view timeText, std::string_view dateText) {
    return " \r\nForwarding attempt at " + std::string(timeText) + " / " + std::string(dateText) + ".";
}

std::string statisticsDisconnectLine(std::string_view timeText, std::string_view dateText) {
    return "DISCONNECTED at " + std::string(timeText) + " / " + std::string(dateText) + ".";
}

}  // namespace meridian
