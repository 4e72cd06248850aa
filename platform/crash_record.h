// Inside the crash reporter: the fault record that the handler hands to the helper, and the
// async-signal-safe text building the handler uses. Not for callers outside
// platform/crash*.cpp and tools/tslcrashreport.
//
// The record is text: a first line "TSLCRASH 1", then "key=value" lines, then "end". Values
// escape "\" as "\\", line end as "\n", carriage return as "\r" and tab as "\t"; two-part
// values ("reg", "secret", "event.text") separate their parts with a real tab. Keys: pid, tid, signal,
// code, address, time (seconds since 1970, UTC), app, folder, entry (the report entry the
// handler made), activity, dump, flags, format, email, url, exception, frame (repeated, hex
// address), file (repeated), reg (repeated: attachment name, key), secret (repeated: key
// suffix, value name), event.source, event.type,
// event.id, event.insertion, event.text (repeated: language, text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl::crashrec {

// Appends into a caller's fixed buffer; never allocates, always NUL-terminated, remembers an
// overflow. Safe in a signal handler.
struct SafeBuf {
    char* p;
    std::size_t cap;
    std::size_t len = 0;
    bool overflow = false;

    SafeBuf(char* buffer, std::size_t capacity) : p(buffer), cap(capacity)
    {
        if (cap)
            p[0] = '\0';
    }
    void AddChar(char c);
    void Add(const char* s);
    // Unsigned number in base 10 or 16 (lower case), at least `width` digits.
    void AddNum(std::uint64_t v, int base, int width);
    void AddSigned(long long v);
    // "YYYY-MM-DD HH:MM:SS" of seconds since 1970 (UTC).
    void AddUtc(std::time_t t);
    // XML text and attribute escaping; control bytes other than tab and line ends dropped.
    void AddXml(const char* s);
    // Record value escaping.
    void AddEscaped(const char* s);
    void Key(const char* key);
    void Field(const char* key, const char* value);
    void Field(const char* key, std::uint64_t value);
};

// UTC calendar fields of seconds since 1970, with integer arithmetic only.
void UtcFields(std::time_t t, int& year, int& month, int& day, int& hour, int& minute, int& second);

// "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", else "signal".
const char* SignalName(int sig);

// Normal context helpers.
std::string XmlEscape(std::string_view text);

struct Record {
    std::map<std::string, std::string> single;
    std::vector<std::string> frames, files;
    std::vector<std::pair<std::string, std::string>> regs, secrets;
    std::vector<std::pair<unsigned, std::string>> eventTexts;

    std::string Get(const std::string& key) const
    {
        auto it = single.find(key);
        return it == single.end() ? std::string() : it->second;
    }
};
std::string Unescape(std::string_view value);
// Nothing when the text is not a whole record.
std::optional<Record> ParseRecord(std::string_view text);

} // namespace tsl::crashrec
