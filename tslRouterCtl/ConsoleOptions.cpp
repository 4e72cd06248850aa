/*
 * Parses the console's arguments into a fixed table of options, one entry per
 * CConsoleOptions::Index, and builds the usage text from that same table. NamePart, Unescape and
 * ReadNumber turn one argument into a name and a value. ParseOption finds the entry by name,
 * refuses a second use of it, and stores the value by type. The stored value must fit the entry's
 * size, and values that become command words get an extra check. MaskedArgument and
 * BlankPasswordValues use NameOf, so a Password value stays out of both the log header and the
 * process list.
 */
#include "tslRouterCtl/ConsoleOptions.h"

#include "tslRouterClient/RouterProtocol.h"

#include "tslCommon/SecretInput.h"

#include "platform/format.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace console {

using namespace router;

namespace {

// Longest value the parser copies; a longer one is refused rather than cut.
constexpr std::size_t kMaxValue = 255;

ConsoleOption TextOption(const char* name, std::size_t size, std::string value, const char* placeholder,
                         const char* help)
{
    // Text is stored twice, as the current value and as defaultText, so the usage keeps showing
    // the built-in default after a value is given.
    ConsoleOption o{name, OptionType::Text, size, placeholder, help, value, 0, false, value, 0};
    return o;
}

ConsoleOption NumberOption(const char* name, std::int32_t value, const char* placeholder, const char* help)
{
    ConsoleOption o{name, OptionType::Number, 4, placeholder, help, {}, value, false, {}, value};
    return o;
}

ConsoleOption SwitchOption(const char* name, const char* help)
{
    ConsoleOption o{name, OptionType::Switch, 0, nullptr, help, {}, 0, false, {}, 0};
    return o;
}

// The name part of an argument: after one or two option characters, up to "=".
std::optional<std::string_view> NamePart(std::string_view argument, std::string_view* value)
{
    // Without a leading "-" or "/" the argument is not an option at all, and ParseOption reports
    // kNotAnOption.
    if (argument.empty() || (argument[0] != '-' && argument[0] != '/'))
        return std::nullopt;
    // At most two option characters are dropped: "--Password=x" gives the name "Password" and the
    // value "x", while "---x" keeps the name "-x".
    argument.remove_prefix(1);
    if (!argument.empty() && (argument[0] == '-' || argument[0] == '/'))
        argument.remove_prefix(1);
    const auto eq = argument.find('=');
    // With no "=", the value is empty, so "/Help" gives the name "Help" and an empty value.
    if (value)
        *value = eq == std::string_view::npos ? std::string_view() : argument.substr(eq + 1);
    return argument.substr(0, eq);
}

// The value as the option takes it: quotes removed, "%" escapes resolved.
std::string Unescape(std::string_view raw)
{
    char quote = 0;
    // Only a leading quote opens a quoted value, and the value then ends at the first matching
    // quote, so "'a b'c" gives "a b".
    if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
        quote = raw[0];
        raw.remove_prefix(1);
    }
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // The quote check looks at the raw byte before any escape is resolved, so "%'" inside
        // single quotes gives a literal quote and does not end the value.
        if (quote && c == quote)
            break;
        if (c == '%') {
            if (++i == raw.size())
                break; // a "%" at the very end stands for nothing
            c = raw[i];
            // An unknown escape keeps the byte that follows, so "%%" gives "%" and "%x" gives "x".
            switch (c) {
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 's': c = ' '; break;
            case 't': c = '\t'; break;
            default: break;
            }
        }
        out.push_back(c);
    }
    return out;
}

// A C-style integer (decimal, 0x hexadecimal, leading-0 octal, optional sign) filling the
// whole text and fitting 32 bits.
std::optional<std::int32_t> ReadNumber(const std::string& text)
{
    // strtoll would skip leading blanks, so they are refused here to keep " 5" from counting as 5.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the radix from the prefix: "0x10" gives 16 and "010" gives 8. "08" stops after
    // "0", so *end is '8' and the text is refused.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // The range check happens on the 64-bit result, so "2147483648" is refused here and never
    // truncated.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The options whose values become words of a router or server command.
bool IsCommandWord(CConsoleOptions::Index i)
{
    // The empty value is still allowed for these options, because an empty value means "not
    // defined" to the console run.
    return i == CConsoleOptions::RouterId || i == CConsoleOptions::SrcObjId || i == CConsoleOptions::DstObjId ||
           i == CConsoleOptions::SrcState || i == CConsoleOptions::DstState;
}

// The names are indexed by the Index enum, so this order must match the enum exactly. NameOf
// returns the position of a match, and the constructor looks names up with kNames[Index].
const char* const kNames[CConsoleOptions::kCount] = {
    "ServerName", "ServerPort", "EventPort", "MaxCount", "User",    "Password", "RouterId", "SrcObjId",    "SrcState",
    "DstObjId",   "DstState",   "LogPath",   "LogLevel", "LogSize", "Crash",    "Help",     "PasswordFile"};

} // namespace

// std::array takes its entries by position, so each entry below must stay in its Index place.
// Sizes include the terminating zero: SrcState's 5 allows at most 4 characters.
CConsoleOptions::CConsoleOptions(std::string logPathDefault)
    : table_{
          TextOption(kNames[ServerName], 260, "localhost", "host", "tslServer IP address or name"),
          NumberOption(kNames[ServerPort], 55555, "port", "tslServer port number"),
          NumberOption(kNames[EventPort], 55566, "port", "tslServer event port number"),
          NumberOption(kNames[MaxCount], 10, "number", "Max. number of operations"),
          TextOption(kNames[User], 50, "Administrator", "name", "User name on the tslServer"),
          TextOption(kNames[Password], 50, "", "name", "Password for user on the tslServer"),
          TextOption(kNames[RouterId], 200, "", "ObjId", "Object ID of router"),
          TextOption(kNames[SrcObjId], 200, "PRT/A$O4ER", "ObjId", "Object ID of source queue"),
          TextOption(kNames[SrcState], 5, "", "H|S|R",
                     "Source job state, one char only.\nIf not defined, all jobs concerned\nH=Hold, S=Save, R=Ready"),
          TextOption(kNames[DstObjId], 200, "", "ObjId", "Object ID of destination queue"),
          TextOption(
              kNames[DstState], 5, "", "H|S|R",
              "Destination job state, one char only.\nIf not defined, state not changed\nH=Hold, S=Save, R=Ready"),
          TextOption(kNames[LogPath], 260, std::move(logPathDefault), "path", "Path to the logfile directory"),
          NumberOption(kNames[LogLevel], 0, "1|2|3|4",
                       "Verbosity of log output. If not defined, the log is disabled\n4=debug, 3=info, 2=warning, "
                       "1=error\n"),
          NumberOption(kNames[LogSize], 100000, "size", "Size of log file in KB (1024)\n"),
          SwitchOption(kNames[Crash], nullptr),
          SwitchOption(kNames[Help], "Displays this help message"),
          TextOption(kNames[PasswordFile], 260, "", "path", nullptr),
      }
{
}

CConsoleOptions::Index CConsoleOptions::NameOf(std::string_view argument)
{
    // Only the name part is compared, case-insensitively, so "-password=x", "//PASSWORD" and
    // "/Password" all give Password.
    const auto name = NamePart(argument, nullptr);
    if (!name)
        return kCount;
    for (int i = 0; i < kCount; ++i)
        if (tsl::EqualsNoCase(*name, kNames[i]))
            return Index(i);
    return kCount;
}

const char* CConsoleOptions::ResultText(int result)
{
    switch (result) {
    // kOptionAccepted and any number not listed here both give "accepted".
    case kNotAnOption: return "not an option, or given twice";
    case kValueTooLong: return "value too long";
    case kUnknownOption: return "unknown option";
    case kBadValue: return "value not usable";
    default: return "accepted";
    }
}

int CConsoleOptions::ParseOption(std::string_view argument)
{
    std::string_view rawValue;
    if (!NamePart(argument, &rawValue))
        return kNotAnOption;
    const Index index = NameOf(argument);
    if (index == kCount)
        return kUnknownOption;
    ConsoleOption& option = table_[index];
    // A repeated option is refused with kNotAnOption, so a later value never silently replaces an
    // earlier one.
    if (option.given)
        return kNotAnOption;
    // The option counts as given even when its value is refused below, although the run stops on
    // any refusal anyway.
    option.given = true;

    const std::string value = Unescape(rawValue);
    // kMaxValue applies before the option's own size. A 300-character ServerName is refused here
    // even though its storage is 260.
    if (value.size() > kMaxValue)
        return kValueTooLong;
    switch (option.type) {
    // A Number option with no "=" has an empty value, which ReadNumber refuses, so "/MaxCount"
    // alone gives kBadValue.
    case OptionType::Number: {
        const auto number = ReadNumber(value);
        if (!number)
            return kBadValue;
        option.number = *number;
        break;
    }
    case OptionType::Text:
        // The comparison uses >= because size counts the terminating zero: User (50) accepts 49
        // characters.
        if (value.size() >= option.size)
            return kValueTooLong;
        // Escapes must not add words or lines to a command.
        if (IsCommandWord(index) && !value.empty() && !IsCommandToken(value))
            return kBadValue;
        option.text = value;
        break;
    // A switch ignores any value, so "/Help=x" is accepted the same as "/Help".
    case OptionType::Switch: break;
    }
    return kOptionAccepted;
}

std::string CConsoleOptions::UsageText() const
{
    const auto fieldOf = [](const ConsoleOption& o) {
        return o.placeholder ? std::string(o.name) + "=" + o.placeholder : std::string(o.name);
    };
    // The width covers only the options that are listed. Adding 3 leaves at least two blanks after
    // the "=" joiner. The longest listed pair is LogLevel with "1|2|3|4" (15 characters), which
    // gives a width of 18 and two blanks after "LogLevel=1|2|3|4".
    std::size_t width = 0;
    for (const auto& o : table_)
        if (o.help)
            width = std::max(width, std::string_view(o.name).size() +
                                        (o.placeholder ? std::string_view(o.placeholder).size() : 0));
    width += 3;

    std::string out = "\ntslRouterCtl [options]\nOptions:\n";
    for (const auto& o : table_) {
        if (!o.help)
            continue;
        const std::string field = fieldOf(o);
        out += "  /" + field;
        // A field that is as wide as the column still gets one blank before its help.
        out.append(field.size() < width ? width - field.size() : 1, ' ');
        const std::string_view help = o.help;
        const auto firstEnd = help.find('\n');
        out += help.substr(0, firstEnd);
        switch (o.type) {
        case OptionType::Switch: out += " -- default: false"; break; // a switch is off unless given
        case OptionType::Number: out += tsl::Format(" -- default: %d", o.defaultNumber); break;
        case OptionType::Text:
            if (!o.defaultText.empty())
                out += " -- default: \"" + o.defaultText + "\"";
            break;
        }
        // Each further help line is indented past the column. Empty segments are skipped, such as
        // the one after LogLevel's trailing "\n".
        for (auto start = firstEnd; start != std::string_view::npos;) {
            const auto end = help.find('\n', start + 1);
            const auto line = help.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
            if (!line.empty())
                out += "\n    " + std::string(width, ' ') + std::string(line);
            start = end;
        }
        out += "\r\n";
    }
    out += "\n";
    out += "\n  *  use -, -- or / as option character (-Help, --help, /HELP) are the same.";
    out += "\n  *  no space allowed around = (Opt =Arg, Opt= Arg, or Opt = Arg are invalid)";
    out += "\n  *  set string arguments containing space in double or single quotation marks (\" or ')";
    out += "\n  *  numeric values accepted in hex=0x123, decimal=12345, or octal=0777 format\n";
    return out;
}

void CConsoleOptions::PrintUsage() const
{
    const std::string text = UsageText();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string MaskedArgument(std::string_view argument)
{
    // Every other argument is returned unchanged; only a Password argument is cut.
    if (CConsoleOptions::NameOf(argument) != CConsoleOptions::Password)
        return std::string(argument);
    const auto eq = argument.find('=');
    // "-Password=abc" gives "-Password=", and an argument without "=" is kept whole.
    return std::string(argument.substr(0, eq == std::string_view::npos ? argument.size() : eq + 1));
}

bool CConsoleOptions::SetText(Index i, std::string value)
{
    ConsoleOption& option = table_[i];
    // Unlike ParseOption, this neither marks the option given nor applies kMaxValue or the
    // command-word check.
    if (option.type != OptionType::Text || value.size() >= option.size)
        return false;
    option.text = std::move(value);
    return true;
}

void BlankPasswordValues(int argc, char** argv)
{
    // The scan starts at 1 to skip the program name. Each argument's masked length equals its full
    // length except for Password arguments, where it ends right after "=".
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            ZEL::HideArgumentText(argc, argv, i, MaskedArgument(argv[i]).size());
}

} // namespace console
