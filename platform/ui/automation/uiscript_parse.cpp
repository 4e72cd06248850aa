// The step language: words, the steps' rules, numbers and answers.
#include "platform/ui/automation/uiscript_p.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

namespace tsl::ui {

namespace {

// Words separated by blanks; "..." keeps blanks, with \" and \\ inside.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    // One pass over the line: blanks and tabs between words are skipped, and each word starts
    // either quoted or bare.
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    word += line[i++];
                else
                    word += c;
            }
            // A quote left open at the end of the line fails the whole line rather than taking the
            // rest as a word.
            if (!closed) {
                error = "unterminated quotes";
                return false;
            }
        } else {
            // A bare word ends only at a blank, so a quote inside it is an ordinary character:
            // ab"c is one word.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word += line[i++];
        }
        // Pushed even when empty, so "" gives an empty argument.
        words.push_back(word);
    }
    return true;
}

// The inclusive bounds on how many words may follow the verb, and the usage text that becomes the
// error message when a step's count falls outside them.
struct VerbRule {
    size_t minArgs;
    size_t maxArgs;
    const char* usage;
};

// Built once on first use and shared by every later parse; a verb not in this table is an unknown
// step.
const std::map<std::string, VerbRule>& Verbs()
{
    static const std::map<std::string, VerbRule> verbs = {
        {"wait", {2, 3, "wait window \"<title>\" [ms] | wait dialog <template id> [ms]"}},
        {"set", {2, 2, "set <control id> \"<text>\""}},
        {"click", {1, 1, "click <control id>"}},
        {"check", {2, 2, "check <control id> <0|1|2>"}},
        {"select", {2, 2, "select <control id> \"<text>\" | #<index>"}},
        {"key", {1, 1, "key \"<keys>\""}},
        {"type", {1, 1, "type \"<text>\""}},
        {"answer", {1, 1, "answer <IDOK|IDCANCEL|IDYES|IDNO|number>"}},
        {"file", {1, 1, "file \"<path>\" | file cancel"}},
        {"menu", {1, 1, "menu <command id> | menu cancel"}},
        {"rclick", {1, 2, "rclick <control id> [\"<row or item>\"]"}},
        {"dclick", {1, 2, "dclick <control id> [\"<row or item>\"]"}},
        {"drag", {4, 4, "drag <control id> \"<row or item>\" <control id> \"<row or item>\""}},
        {"command", {1, 1, "command <command id>"}},
        {"expect", {2, 2, "expect <control id> \"<text>\""}},
        {"dump", {0, 0, "dump"}},
        {"screenshot", {1, 1, "screenshot <name>"}},
        {"quit", {0, 1, "quit [exit code]"}},
    };
    return verbs;
}

} // namespace

namespace script {

bool ParseNumber(const std::string& s, long& out)
{
    // Without this, strtol would read an empty string as 0 with the end pointer already at the
    // terminator.
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes decimal, 0x hex and leading-zero octal: "0x10" gives 16, "010" gives 8.
    // Trailing characters fail the end check, and values out of range fail through errno.
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    out = v;
    return true;
}

bool ParseAnswer(const std::string& s, int& out)
{
    static const std::map<std::string, int> names = {{"IDOK", IDOK},       {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},
                                                     {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},
                                                     {"IDNO", IDNO}};
    if (auto it = names.find(s); it != names.end()) {
        out = it->second;
        return true;
    }
    long v = 0;
    // Names are tried first; otherwise a number from 0 to 0xFFFF, so "-1" and "65536" are refused.
    if (!ParseNumber(s, v) || v < 0 || v > 0xFFFF)
        return false;
    out = int(v);
    return true;
}

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // The backslash check above never matches a newline, so the newline goes out as the two
        // characters \n and the transcript line stays on one line.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

bool ByIndex(const std::string& what, long& index)
{
    // "#3" gives 3; "#" alone or "#x" is not an index, and the caller then matches it as text.
    return what.size() > 1 && what[0] == '#' && ParseNumber(what.substr(1), index);
}

} // namespace script

using script::Quote;

bool ParseUiScript(const std::string& text, std::vector<UiScriptStep>& steps, std::string& error)
{
    steps.clear();
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // getline leaves the \r of CRLF files; dropping it keeps it out of the last word and the
        // source text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words;
        std::string why;
        if (!SplitWords(line, words, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        // Blank lines give no words. The check is on the split first word, so a quoted first word
        // starting with # is skipped too.
        if (words.empty() || words[0][0] == '#')
            continue;
        const auto rule = Verbs().find(words[0]);
        if (rule == Verbs().end()) {
            error = "line " + std::to_string(number) + ": unknown step " + Quote(words[0]);
            return false;
        }
        // The verb itself is not counted: "click 5 6" gives n = 2, above click's maximum of 1, and
        // fails with its usage.
        const size_t n = words.size() - 1;
        if (n < rule->second.minArgs || n > rule->second.maxArgs) {
            error = "line " + std::to_string(number) + ": " + rule->second.usage;
            return false;
        }
        UiScriptStep step;
        step.line = number;
        step.verb = words[0];
        step.args.assign(words.begin() + 1, words.end());
        // A line that reached here has a word and so a non-blank character, so first is always
        // found; the source keeps the original quoting.
        const auto first = line.find_first_not_of(" \t");
        step.source = line.substr(first);
        steps.push_back(std::move(step));
    }
    return true;
}

} // namespace tsl::ui
