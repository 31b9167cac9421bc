// The S command's parse, field cleaning and type rules.
#include "reception/sline.h"

#include <algorithm>

#include "store/store.h"

namespace meridian {

namespace {

// The states of the S-line parse.
enum class SLineState { Command, To, At, From, Bid, HSuffix, Ssid };

bool hasDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

SLineFields parseSLineFields(std::string_view line) {
    SLineFields fields;
    SLineState state = SLineState::Command;
    for (char c : line) {
        // Line ends are never part of a field (they would break the store's lines).
        if (c == '\r' || c == '\n') continue;
        if (state == SLineState::Command && c == ' ') {
            state = SLineState::To;
        } else if (c == '@') {
            state = SLineState::At;
        } else if (c == '<') {
            state = SLineState::From;
        } else if (c == '$') {
            state = SLineState::Bid;
            fields.bid += c;
        } else if (state == SLineState::At && c == '.') {
            state = SLineState::HSuffix;
            fields.hSuffix += c;
        } else if (state == SLineState::To) {
            fields.to += c;
        } else if (state == SLineState::At && c == '-') {
            state = SLineState::Ssid;  // the rest of the at-field is an SSID and is dropped
        } else if (state == SLineState::At) {
            fields.at += c;
        } else if (state == SLineState::From) {
            fields.from += c;
        } else if (state == SLineState::Bid) {
            fields.bid += c;
        } else if (state == SLineState::HSuffix && c != ' ') {
            fields.hSuffix += c;
        }
    }
    return fields;
}

void cleanSLineFields(SLineFields& fields, std::string_view ownCall) {
    fields.to = trimBlanks(fields.to);
    fields.at = trimBlanks(fields.at);
    fields.from = trimBlanks(fields.from);
    fields.bid = trimBlanks(fields.bid);
    if (fields.to == "SYSOPS") fields.to = "SYSOP";
    if (!fields.hSuffix.empty()) fields.hAddress = fields.at + fields.hSuffix;
    fields.to = cutToFieldCall(fields.to);
    fields.at = cutToFieldCall(fields.at);
    fields.from = cutToFieldCall(fields.from);

    fields.bidBbs.clear();
    std::size_t underscore = fields.bid.find('_');
    if (underscore != std::string::npos) {
        std::string_view rest = std::string_view(fields.bid).substr(underscore + 1);
        std::size_t end = rest.find_first_of(".-\r");
        fields.bidBbs = std::string(rest.substr(0, end));
        if (fields.bidBbs.empty()) fields.bidBbs = std::string(ownCall);
    }
}

void applyTypeRules(SLineFields& fields, std::string_view line) {
    fields.givenType = 0;
    if (line.size() >= 3 && line[2] == ' ' && line[1] > ' ' && line[1] < 127) {
        fields.givenType = line[1] == 'E' ? 'B' : line[1];
    }
    fields.type = fields.givenType;
    fields.atHasDigit = hasDigit(fields.at);
    fields.toHasDigit = hasDigit(fields.to);
    bool toSysop = fields.to == "SYSOP";
    if (toSysop && fields.type == 0) fields.type = 'P';
    if (fields.type != 'P' && !toSysop) {
        if (fields.at.empty() || fields.atHasDigit) {
            fields.type = 'A';
        } else if (fields.toHasDigit) {
            fields.type = 'B';
        } else if (fields.type == 0) {
            fields.type = 'B';
        }
    }
}

SLineFields readSLine(std::string_view line, std::string_view ownCall) {
    const std::string clean = withoutControlBytes(line);
    SLineFields fields = parseSLineFields(clean);
    cleanSLineFields(fields, ownCall);
    applyTypeRules(fields, clean);
    return fields;
}

bool bidWorthChecking(std::string_view bid) {
    if (bid.empty()) return false;
    return contains(bid, "_") || contains(bid, "-") || bid.size() > 4;
}

void adjustTypeForBulletins(SLineFields& fields) {
    // A call that holds the letters (W1ALL, N0CALL) is a person: only the word itself is everyone.
    if ((!fields.atHasDigit && !fields.toHasDigit) || fields.to == "ALL" || fields.givenType == 'T') {
        fields.type = 'B';
    }
}

char finalType(const SLineFields& fields) {
    if (fields.givenType != 0) return fields.givenType;
    if (fields.type != 0) return fields.type;
    return 'A';
}

}  // namespace meridian
