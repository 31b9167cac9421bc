// The routing step: RELAY.BBS coverage, the skip rules, the default route, the hold log and
// the mail flag.
#include "reception/routing.h"

#include <algorithm>

#include "common/sounds.h"
#include "reception/addresses.h"
#include "store/store_logs.h"

namespace meridian {

namespace {

// The partner test: an empty partner call means no BBS is on the link, and skips nothing.
bool namesPartner(std::string_view line, std::string_view partnerCall) {
    return !partnerCall.empty() && contains(line, partnerCall);
}

// A call that can be the stem of a list file name.
bool usableCall(std::string_view call) {
    return !call.empty() && std::all_of(call.begin(), call.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string columnsOneToSix(std::string_view line) {
    return trimBlanks(line.substr(0, 6));
}

}  // namespace

std::vector<RoutingLine> parseRoutingFile(std::string_view content) {
    std::vector<RoutingLine> lines;
    for (const std::string& raw : splitLines(content)) {
        RoutingLine line;
        line.line = upperCase(raw);
        line.call = columnsOneToSix(line.line);
        lines.push_back(std::move(line));
    }
    return lines;
}

RoutingDecision decideRoute(const std::vector<RoutingLine>& lines, std::string_view receivedRLines,
                            std::string_view atBbs, std::string_view hierAddress, std::string_view partnerCall,
                            bool forwardMode) {
    RoutingDecision decision;
    for (const RoutingLine& line : lines) {
        if (!usableCall(line.call)) continue;
        if (namesPartner(line.line, partnerCall)) continue;
        if (!receivedRLines.empty() && contains(receivedRLines, line.call)) continue;
        bool takes = (!atBbs.empty() && contains(line.line, atBbs)) ||
            (!hierAddress.empty() && contains(line.line, hierAddress));
        if (takes) {
            decision.listFor.push_back(line.call);
            decision.routed = true;
        }
    }
    if (decision.routed) return decision;
    if (hierAddress.empty() && forwardMode) {
        decision.routed = true;
        return decision;
    }
    // The default route: the call of the last line longer than 2 characters, unless the very
    // last line names the partner or a station the message has passed.
    const RoutingLine* lastLong = nullptr;
    for (const RoutingLine& line : lines) {
        if (line.line.size() > 2) lastLong = &line;
    }
    if (lines.empty() || lastLong == nullptr) return decision;
    const RoutingLine& veryLast = lines.back();
    if (namesPartner(veryLast.line, partnerCall)) return decision;
    if (!receivedRLines.empty() && contains(receivedRLines, veryLast.call)) return decision;
    if (!usableCall(lastLong->call)) return decision;
    decision.listFor.push_back(lastLong->call);
    decision.routed = true;
    return decision;
}

namespace {

// Routing failures set abortFlag to 1 (not a count) and the step goes on.
template <typename Step>
bool routingStep(ReceptionContext& context, Step&& step) {
    return stepUnderPolicy(step, [&](const DosError& error) {
        context.block.abortFlag = 1;
        context.machine.debug(std::string("routing: failed step: ") + error.what());
    });
}

void ensureHoldRules(ReceptionContext& context) {
    bool present = true;
    routingStep(context, [&] { present = context.files.length(forwardpath::kHoldRules).has_value(); });
    if (present) return;
    routingStep(context, [&] {
        context.files.replace(forwardpath::kHoldRules,
                              std::string(kHoldRulesLine1) + "\r\n" + std::string(kHoldRulesLine2) + "\r\n");
    });
    showLine(context, "Creating MESSAGE.HLD file!", receptioncolour::kFileCreated);
    showLine(context, kHoldRulesLine1, receptioncolour::kNotice);
    showLine(context, kHoldRulesLine2, receptioncolour::kNotice);
    attentionBeep(context.machine);
    context.machine.sleepSeconds(3);
}

}  // namespace

bool routeMessage(ReceptionContext& context, std::string_view receivedRLines, char msgType, std::string hierAddress) {
    HandoverBlock& block = context.block;
    const std::string number = trimBlanks(block.counterText);

    ensureHoldRules(context);
    if (!hierAddress.empty() && !reduceToDesignator(context, hierAddress)) {
        sendDisconnect(context);
        return false;
    }
    if (isBulletinType(msgType)) hierAddress.clear();  // bulletins go by their @BBS field alone

    std::optional<std::string> routingFile;
    routingStep(context, [&] { routingFile = context.files.read(forwardpath::kRoutingFile); });
    if (!routingFile) {
        block.abortFlag = 1;
        sendDisconnect(context);
        return false;
    }
    RoutingDecision decision =
        decideRoute(parseRoutingFile(*routingFile), upperCase(receivedRLines), upperCase(block.atBbs),
                    upperCase(hierAddress), upperCase(trimBlanks(block.partnerCall)), block.forwardMode == 1);
    bool written = true;
    for (const std::string& call : decision.listFor) {
        written &= routingStep(context,
                               [&] { appendLines(context.files, forwardpath::neighbourList(call), number + "\r\n"); });
    }
    if (!decision.routed && isPersonalType(msgType)) {
        written &= routingStep(context, [&] {
            appendLines(context.files, forwardpath::kHoldLog,
                        holdForSysopLine(wholeNumber(number, kCounterNumber)) + "\r\n");
        });
        showLine(context, "HOLDING this message for SYSOP intervention!", receptioncolour::kNotice);
        attentionBeep(context.machine);
    }
    if (decision.routed) {
        // A flag that already says "YES" is left as it is: the same content, one flush less.
        written &= routingStep(context, [&] {
            if (context.files.read(forwardpath::kMailFlag) != std::optional<std::string>(kMailFlagContent)) {
                context.files.replace(forwardpath::kMailFlag, kMailFlagContent);
            }
        });
    }
    return written;
}

}  // namespace meridian
