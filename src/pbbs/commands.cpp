// The caller's command line: letters, words and checked message numbers.
#include "pbbs/commands.h"

#include <algorithm>

#include "common/text_rules.h"
#include "store/store.h"

namespace meridian {

namespace {

constexpr std::size_t kNumberMaxDigits = 6;
constexpr std::size_t kCallOrAreaMaxChars = 6;

Command invalid(std::string error) {
    Command command;
    command.kind = CommandKind::Invalid;
    command.error = std::move(error);
    return command;
}

// A call or area argument: letters, digits and "#", at most 6 (the width of the fields).
bool plainField(std::string_view text) {
    return !text.empty() && text.size() <= kCallOrAreaMaxChars && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
    });
}

// The numbers after R or K: each checked, and not too many.
Command numbersCommand(CommandKind kind, const std::vector<std::string>& words, std::string_view letter) {
    if (words.size() < 2)
        return invalid(std::string(letter) + " needs a message number: " + std::string(letter) + " 12");
    if (words.size() - 1 > kNumbersPerCommand)
        return invalid("At most " + std::to_string(kNumbersPerCommand) + " numbers in one command.");
    Command command;
    command.kind = kind;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::optional<long> number = messageNumber(words[i]);
        if (!number) return invalid("Not a message number: " + cutTo(words[i], 12));
        if (std::find(command.numbers.begin(), command.numbers.end(), *number) == command.numbers.end())
            command.numbers.push_back(*number);
    }
    return command;
}

Command listCommand(std::string_view upper, const std::vector<std::string>& words) {
    Command command;
    command.kind = CommandKind::List;
    ListQuery& query = command.list;
    // L< call, L> call, L@ area, with or without a blank after the sign.
    for (const auto& [sign, kind] :
         {std::pair{'<', ListKind::FromCall}, std::pair{'>', ListKind::ToCall}, std::pair{'@', ListKind::AtArea}}) {
        std::string_view rest = upper.substr(1);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        if (rest.empty() || rest.front() != sign) continue;
        const std::string text = trimBlanks(rest.substr(1));
        if (!plainField(text)) return invalid(std::string("L") + sign + " needs a call or area: L" + sign + " N0CALL");
        query.kind = kind;
        query.text = text;
        return command;
    }
    const std::string& word = words.front();
    if (word == "L") {
        if (words.size() == 1) return command;
        if (words.size() > 2) return invalid("L takes one number: L 12");
        const std::optional<long> number = messageNumber(words[1]);
        if (!number) return invalid("Not a message number: " + cutTo(words[1], 12));
        query.kind = ListKind::FromNumber;
        query.number = *number;
        return command;
    }
    if (word == "LL") {
        const std::optional<long> count = words.size() == 2 ? messageNumber(words[1]) : std::nullopt;
        if (!count) return invalid("LL needs a count: LL 10");
        query.kind = ListKind::Last;
        query.number = std::min<long>(*count, static_cast<long>(kListMaxLines));
        return command;
    }
    if (words.size() == 1 && word == "LM") {
        query.kind = ListKind::Mine;
        return command;
    }
    if (words.size() == 1 && word == "LB") {
        query.kind = ListKind::Bulletins;
        return command;
    }
    return Command{CommandKind::Unknown, {}, {}, {}, {}};
}

}  // namespace

std::optional<long> messageNumber(std::string_view word) {
    if (word.empty() || word.size() > kNumberMaxDigits) return std::nullopt;
    if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const long number = std::stol(std::string(word));
    if (number < 1 || number > kLargestMessageNumber) return std::nullopt;
    return number;
}

std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

Command parseCommand(std::string_view line) {
    const std::string text = trimBlanks(line);
    const std::string upper = upperCase(text);
    const std::vector<std::string> words = splitWords(upper);
    if (words.empty()) return Command{};
    const std::string& word = words.front();
    Command command;
    if (word == "H" || word == "?" || word == "HELP") {
        command.kind = CommandKind::Help;
    } else if (word == "B" || word == "BYE") {
        command.kind = CommandKind::Bye;
    } else if (word == "I" && words.size() == 1) {
        command.kind = CommandKind::Info;
    } else if (word.front() == 'L' &&
               (word.size() == 1 || word == "LL" || word == "LM" || word == "LB" || word[1] == '<' || word[1] == '>' ||
                word[1] == '@')) {
        return listCommand(upper, words);
    } else if (word == "R") {
        return numbersCommand(CommandKind::Read, words, "R");
    } else if (word == "RM" && words.size() == 1) {
        command.kind = CommandKind::ReadMine;
    } else if (word == "K") {
        return numbersCommand(CommandKind::Kill, words, "K");
    } else if (word == "KM" && words.size() == 1) {
        command.kind = CommandKind::KillMine;
    } else if (word == "S" || word == "SP" || word == "SB" || word == "ST") {
        if (words.size() < 2) return invalid("Send with S call, SP call @ bbs, SB category @ area or ST zip @ area.");
        command.kind = CommandKind::Send;
        command.argument = text;
    } else if (word == "SYS" && words.size() == 1) {
        command.kind = CommandKind::Sysop;
    } else if (word == "CB") {
        if (words.size() != 2 || !plainField(words[1])) return invalid("CB needs one call: CB N0CALL");
        command.kind = CommandKind::AddressLookup;
        command.argument = words[1];
    } else if (word == "N") {
        std::string name = trimBlanks(text.substr(1));
        if (name.empty()) return invalid("N needs your name: N Ann");
        command.kind = CommandKind::Name;
        command.argument = name;
    } else {
        command.kind = CommandKind::Unknown;
    }
    return command;
}

}  // namespace meridian
