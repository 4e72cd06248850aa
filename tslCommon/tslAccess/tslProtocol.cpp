/*
 * Parses a server greeting in one of four forms into a GreetingInfo and returns 0 or a failure
 * code with text in GreetingError: 4 for a wrong start, 5 for an unreadable format, 6 for a major
 * version above 3. ParseGreeting cuts the text at its first zero byte and picks the parser; the
 * parsers share CheckVersion and ApplyGreetingNumber. The file also reads a transfer header, turns
 * text into two letters per byte and back under a running key, and splits a reply line into slots.
 */
#include "tslCommon/tslAccess/tslProtocol.h"

#include "platform/format.h"
#include "tslCommon/tslAccess/LineScan.h"

#include <vector>

namespace tslAccess {

namespace {

// Removes every trailing CR and LF, so the last token "30,400\r\n" becomes "30,400".
std::string_view StripLineEnd(std::string_view s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Splits on spaces only and skips runs of them: "200  tslServer V3" gives "200", "tslServer",
// "V3". Tabs and line ends stay inside tokens.
std::vector<std::string_view> BlankTokens(std::string_view s)
{
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
        if (pos >= s.size())
            break;
        std::size_t end = s.find(' ', pos);
        if (end == std::string_view::npos)
            end = s.size();
        tokens.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

int CheckVersion(std::string_view text, const char* scanFormat, const char* formatError, GreetingInfo& info,
                 GreetingError& error)
{
    auto& v = info.version;
    if (ZEL::ScanLine(text, scanFormat, {&v[0], &v[1], &v[2], &v[3]}) < 4) {
        error.text = tsl::Format(formatError, text);
        return 5;
    }
    if (v[0] > 3) {
        error.text = "Wrong server version";
        error.setsCode = true;
        error.code = v[0];
        return 6;
    }
    return 0;
}

// Tokens 0 and 1 are not read. Tokens 2 to 6 are the version, "increment,key", the server name,
// the greeting number and "dbHigh,dbLow". Missing tokens leave their fields as they were. A failed
// scan of token 5 or 6 is not an error.
int ParseTokens(std::string_view greeting, GreetingInfo& info, GreetingError& error)
{
    if (!greeting.starts_with(kGreetingStart)) {
        error.text = "Wrong server name";
        return 4;
    }
    const auto tokens = BlankTokens(greeting);
    for (std::size_t i = 2; i < tokens.size() && i <= 6; ++i) {
        const std::string_view token = StripLineEnd(tokens[i]);
        switch (i) {
        case 2:
            info.versionText.assign(token);
            if (int rc = CheckVersion(token, "V%d.%d.%d.%d", "Server response format_3: %s", info, error))
                return rc;
            break;
        case 3:
            if (ZEL::ScanLine(token, "%lu,%lu", {&info.increment, &info.key}) < 2) {
                error.text = tsl::Format("Server response format_4: %s", token);
                return 5;
            }
            break;
        case 4: info.serverName.assign(token); break;
        case 5: ApplyGreetingNumber(token, info); break;
        case 6: ZEL::ScanLine(token, "%lu,%lu", {&info.dbHigh, &info.dbLow}); break;
        }
    }
    return 0;
}

int ParseOneScan(std::string_view greeting, bool console, GreetingInfo& info, GreetingError& error)
{
    if (!greeting.starts_with(kGreetingStart)) {
        error.text = "Wrong server";
        return 4;
    }
    // The fixed beginning runs up to and including the "V" of the version.
    constexpr std::size_t kFixed = kGreetingStart.size() + 2;
    const std::string_view rest = greeting.size() > kFixed ? greeting.substr(kFixed) : std::string_view();
    std::string version;
    // The console form scans the greeting number as a plain number. The admin form reads it as
    // text and passes it through ApplyGreetingNumber only when at least five fields were scanned.
    if (console) {
        ZEL::ScanLine(
            rest, "%s %lu,%lu %s %ld %lu,%lu",
            {&version, &info.increment, &info.key, &info.serverName, &info.greetingNumber, &info.dbHigh, &info.dbLow});
    } else {
        std::string number;
        int n =
            ZEL::ScanLine(rest, "%s %lu,%lu %s %s %lu,%lu",
                          {&version, &info.increment, &info.key, &info.serverName, &number, &info.dbHigh, &info.dbLow});
        if (n >= 5)
            ApplyGreetingNumber(number, info);
    }
    // The "V" was skipped with the fixed beginning and is put back only when a version was read.
    if (!version.empty())
        info.versionText = "V" + version;
    // The version is checked even when the scan failed, so an empty version gives code 5.
    return CheckVersion(version, "%d.%d.%d.%d", "Server response format: %s", info, error);
}

int ParseAuditScan(std::string_view greeting, GreetingInfo& info, GreetingError& error)
{
    if (!greeting.starts_with(kGreetingStart)) {
        error.text = "Wrong server name";
        return 4;
    }
    constexpr std::size_t kFixed = kGreetingStart.size() + 2;
    const std::string_view rest = greeting.size() > kFixed ? greeting.substr(kFixed) : std::string_view();
    std::string version;
    // Scans into a copy, so info stays unchanged on failure. Only the version, increment and key
    // are needed, and the major version is not checked here.
    GreetingInfo read = info;
    const int n = ZEL::ScanLine(rest, "%s %lu,%lu %s %d",
                                {&version, &read.increment, &read.key, &read.serverName, &read.greetingNumber});
    // Without its increment and key the conversation cannot be read: a failed connection.
    if (n < 3) {
        // The error shows the rest of the greeting up to its first CR or LF.
        error.text = tsl::Format("Server response format: %s", rest.substr(0, rest.find_first_of("\r\n")));
        return 5;
    }
    info = read;
    info.versionText = "V" + version;
    return 0;
}

} // namespace

// Without a comma after the first character, the leading number is kept and secondValue is -9999.
// With one, the number after the comma decides: 0 becomes 1, 30000 or more becomes 0, and anything
// else, such as 400, is used as it is.
void ApplyGreetingNumber(std::string_view token, GreetingInfo& info)
{
    info.greetingNumber = ZEL::LeadingNumber(token);
    const std::size_t comma = token.find(',', 1);
    if (comma == std::string_view::npos) {
        info.secondValue = -9999;
        return;
    }
    info.secondValue = ZEL::LeadingNumber(token.substr(comma + 1));
    std::int32_t n = info.secondValue;
    if (n >= 30000)
        n = 0;
    else if (n == 0)
        n = 1;
    info.greetingNumber = n;
}

int ParseGreeting(std::string_view greeting, GreetingForm form, GreetingInfo& info, GreetingError& error)
{
    greeting = greeting.substr(0, greeting.find('\0')); // taken as a C text
    switch (form) {
    case GreetingForm::Tokens: return ParseTokens(greeting, info, error);
    case GreetingForm::AdminScan: return ParseOneScan(greeting, false, info, error);
    case GreetingForm::ConsoleScan: return ParseOneScan(greeting, true, info, error);
    case GreetingForm::AuditScan: return ParseAuditScan(greeting, info, error);
    }
    // A form outside the four gives 4 with no error text.
    return 4;
}

// Fields the scan does not reach keep their defaults. "200 10 P 1,2" gives code 200, length 10,
// flags "P" and fileTime 1, because %lu stops at the comma.
TransferHeader ParseTransferHeader(std::string_view line)
{
    TransferHeader h;
    ZEL::ScanLine(line, "%d %lu %s %lu", {&h.code, &h.length, &h.flags, &h.fileTime});
    if (h.flags.size() > kMaxFlags)
        h.flags.resize(kMaxFlags);
    return h;
}

// Each byte becomes b = (k + byte) & 0xFF, written as 'a' plus its high nibble, then 'a' plus its
// low nibble, and k then grows by b and the increment. With key 0, "A" (65 = 0x41) gives "eb". The
// loop stops once fewer than 3 of room remain, so room 5 encodes at most 2 bytes.
std::string EncodeLetters(std::string_view text, std::uint32_t key, std::uint32_t increment, std::size_t room)
{
    std::string out;
    std::uint32_t k = key;
    std::size_t n = room;
    for (std::size_t i = 0; i < text.size() && n > 2; ++i, n -= 2) {
        const std::uint32_t b = (k + static_cast<unsigned char>(text[i])) & 0xFFu;
        out.push_back(static_cast<char>('a' + b / 16));
        out.push_back(static_cast<char>('a' + b % 16));
        k = k + b + increment;
    }
    return out;
}

// Undoes EncodeLetters: byte = (b - k) & 0xFF, and k advances by the letter value b just as it
// does when encoding. An odd length or a letter outside a to p gives nullopt.
std::optional<std::string> DecodeLetters(std::string_view letters, std::uint32_t key, std::uint32_t increment)
{
    if (letters.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    std::uint32_t k = key;
    for (std::size_t i = 0; i < letters.size(); i += 2) {
        const char hi = letters[i], lo = letters[i + 1];
        if (hi < 'a' || hi > 'p' || lo < 'a' || lo > 'p')
            return std::nullopt;
        const std::uint32_t b = static_cast<std::uint32_t>(hi - 'a') * 16u + static_cast<std::uint32_t>(lo - 'a');
        out.push_back(static_cast<char>((b - k) & 0xFFu));
        k = k + b + increment;
    }
    return out;
}

} // namespace tslAccess

namespace ZEL {

int SplitResponse(std::string_view line, std::span<std::string> slots, int argCount)
{
    if (slots.empty())
        return 0;
    // The line ends at its first zero byte, as a C text does.
    line = line.substr(0, line.find('\0'));
    // Slot 0 holds the first four characters, the reply code and its separator.
    slots[0].assign(line.substr(0, 4));
    if (line.size() < 4)
        return 1;
    int result = 1;
    std::size_t pos = 4;
    for (std::size_t i = 1; i < slots.size(); ++i) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        // Stops at a control byte such as CR.
        if (pos >= line.size() || static_cast<unsigned char>(line[pos]) < 0x20)
            break;
        char delimiter = ' ';
        // A quoted slot runs to the matching quote; an unquoted one runs to the next space. Either
        // one also ends at a CR or at the end of the line.
        if (line[pos] == '\'' || line[pos] == '"')
            delimiter = line[pos++];
        std::size_t end = pos;
        while (end < line.size() && line[end] != delimiter && line[end] != '\r')
            ++end;
        slots[i].assign(line.substr(pos, end - pos));
        ++result;
        --argCount;
        if (end >= line.size())
            break; // the rest would be empty
        pos = end + 1;
        // Once argCount falls to 1, the rest of the line without CR and LF goes whole into the
        // next slot, and that slot is not counted. Tracing "250 a 'b c' rest\r\n" with argCount 3
        // and four slots gives "250 ", "a", "b c", " rest", and the function returns 3.
        if (argCount <= 1) {
            if (i + 1 < slots.size()) {
                std::string rest;
                for (char c : line.substr(pos))
                    if (c != '\r' && c != '\n')
                        rest.push_back(c);
                slots[i + 1] = std::move(rest);
            }
            break;
        }
    }
    return result;
}

} // namespace ZEL
