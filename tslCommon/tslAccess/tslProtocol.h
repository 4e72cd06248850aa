// The byte level of the central-server line protocol, kept free of sockets so that it
// can be tested and fuzzed on its own: the greeting parser, the file-transfer header
// scan, the splitter of reply and event lines and the keyed letter encoding.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tslAccess {

// The fixed beginning of every greeting.
inline constexpr std::string_view kGreetingStart = "200 tslServer";

// How a program's build of the client reads the greeting.
enum class GreetingForm {
    Tokens,      // token by token, every field checked (the common form)
    AdminScan,   // one scan of the text after "200 tslServer V"; the greeting number as n[,m]
    ConsoleScan, // as AdminScan, but the greeting number read as a plain number
    AuditScan,   // "%s %lu,%lu %s %d" after "200 tslServer V"; no version check, increment and
                 // key required; the database time is not read
};

// What a greeting carries. A greeting that lacks a field leaves it as it was.
struct GreetingInfo {
    std::string versionText; // "V3.1.0.284"
    std::int32_t version[4] = {0, 0, 0, 0};
    std::uint32_t increment = 0;
    std::uint32_t key = 0;
    std::string serverName;
    std::int32_t greetingNumber = 0;
    std::int32_t secondValue = -9999; // m of "n,m"; -9999 when the token had no comma
    std::uint32_t dbHigh = 0;
    std::uint32_t dbLow = 0;
};

struct GreetingError {
    std::string text;
    bool setsCode = false; // only "Wrong server version" carries a code (the major number)
    std::int32_t code = 0;
};

// 0 when the greeting is accepted, else the connect result (4 wrong server, 5 format,
// 6 version too new) with the error text in `error`.
int ParseGreeting(std::string_view greeting, GreetingForm form, GreetingInfo& info, GreetingError& error);

// Token 5 of a greeting: n, or n,m where m decides (30000 and more give 0, 0 gives 1).
void ApplyGreetingNumber(std::string_view token, GreetingInfo& info);

// Header of a file-transfer reply: <code> <length> <state letters> <high>,<low>.
struct TransferHeader {
    std::int32_t code = 0;
    std::uint32_t length = 0;   // 0 when missing
    std::string flags;          // at most kMaxFlags characters kept
    std::uint32_t fileTime = 0; // of a high,low time only the high half
};
inline constexpr std::size_t kMaxFlags = 31;
inline constexpr std::uint32_t kMaxBody = 1000000;

TransferHeader ParseTransferHeader(std::string_view line);

// Keyed letter encoding of credentials: two letters 'a'..'p' per character, keyed by the
// greeting's key and increment. At most (room - 1) / 2 characters are encoded, so that the
// letters and a terminating zero fit `room` bytes.
std::string EncodeLetters(std::string_view text, std::uint32_t key, std::uint32_t increment, std::size_t room);
// The reverse, which the administrator's stored credentials use with their fixed pair;
// nothing when the text is not pairs of 'a'..'p'.
std::optional<std::string> DecodeLetters(std::string_view letters, std::uint32_t key, std::uint32_t increment);

} // namespace tslAccess

namespace ZEL {

// Splits a reply or event line: slot 0 the first four characters, then single arguments
// (blank-separated, or enclosed in ' or "), until the argument count has run down to 1, when
// the rest of the line (without CR and LF) goes into the following slot. Returns 1 + the
// number of single arguments; never stores past the last slot.
int SplitResponse(std::string_view line, std::span<std::string> slots, int argCount);

} // namespace ZEL
