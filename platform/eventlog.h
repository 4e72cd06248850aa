// Event log stand-in. RegisterEventSource / ReportEvent / DeregisterEventSource append one
// record per entry to <machine root>/log/eventlog/Application.log and send it to syslog.
//
// A record carries the rendered text and the raw insertion strings, so that a viewer never
// needs the program that wrote it. The text comes from the message table that the program
// registered in-process for the source (event id -> text per language, "%1".."%99" insertion
// placeholders as in Windows message files); without a table entry it is the insertion
// strings joined by line ends.
//
// File format (docs/eventlog.md): UTF-8, one line per record, fields separated by tabs,
// "\\", "\t", "\n", "\r" and other control bytes escaped inside fields:
//   time pid computer source type event-id category language text count string... data-hex
// Appends from several processes never interleave: O_APPEND, an exclusive flock around the
// one write of a record, and a record that could not be written whole is cut off again.
// A lock held too long by another process is an error, never a hang.
#pragma once
#include "platform/winerror.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// "Error", "Warning", "Information", "Success", "AuditSuccess", "AuditFailure"; nothing for
// other values. EventTypeFromName is the inverse (exact names).
const char* EventTypeName(WORD type);
std::optional<WORD> EventTypeFromName(std::string_view name);

// ---- message tables ----------------------------------------------------------------------

// The texts of a program's events, per event id and language. A text may end with the line
// end that message compilers add; it is dropped when the text is rendered.
class MessageTable {
public:
    void Add(DWORD eventId, LANGID language, std::wstring text);
    // The text in `language`; else one of the same primary language; else English (1033, then
    // any English); else the first text added for the id. Nothing when the id has no text.
    // `chosen` receives the language of the text returned.
    const std::wstring* Find(DWORD eventId, LANGID language, LANGID* chosen = nullptr) const;
    bool Empty() const { return entries_.empty(); }

private:
    struct Entry {
        DWORD id;
        LANGID language;
        std::wstring text;
    };
    std::vector<Entry> entries_; // in the order added
};

// Makes `table` the message table of every source registered under `sourceName` in this
// process (names compare without case, as Windows source names do). Replaces an earlier one.
void RegisterMessageTable(std::wstring_view sourceName, MessageTable table);
void UnregisterMessageTable(std::wstring_view sourceName);

// Windows message-text rendering: "%1".."%99" (an optional "!fmt!" after the number is
// skipped; the string is inserted as it is), "%n" line end, "%t" tab, "%r" carriage return,
// "%%" percent, "%0" ends the text, "%." / "%!" / "%space" the character itself. A number
// without an insertion string stays as it stands ("%3").
std::wstring RenderMessageText(std::wstring_view text, std::span<const std::wstring> strings);

// The language in which ReportEvent renders texts: the calling thread's user-interface
// language (GetThreadUILanguage) unless a test installs another source; nullptr restores it.
// Returns the source it replaced (nullptr for the thread's language).
using EventLanguageSource = LANGID (*)();
EventLanguageSource SetEventLogLanguageSource(EventLanguageSource source);

// ---- writing -----------------------------------------------------------------------------

struct EventSource;
using HEVENTSOURCE = EventSource*;

// A handle for writing entries of `sourceName`; nullptr (with EINVAL) for an empty name or a
// remote server (only the local machine, nullptr or "", is served).
HEVENTSOURCE RegisterEventSource(const wchar_t* serverName, const wchar_t* sourceName);
bool DeregisterEventSource(HEVENTSOURCE source);

// Writes one entry. `strings` holds numStrings insertion strings, `rawData` dataSize bytes.
// True when the record was appended whole to the log file; false (nothing appended) for a
// null handle or when the log cannot be written. Syslog gets the same entry in either case.
bool ReportEvent(HEVENTSOURCE source, WORD type, WORD category, DWORD eventId, const void* userSid, WORD numStrings,
                 DWORD dataSize, const wchar_t* const* strings, const void* rawData);
// The same with a list of strings.
bool ReportEvent(HEVENTSOURCE source, WORD type, WORD category, DWORD eventId, std::span<const std::wstring> strings,
                 std::span<const std::uint8_t> data = {});

// How long a writer or reader waits for another process's lock on the log before it gives
// up (ReportEvent false, ReadEventLog error 33). 10 s by default; a seam for tests. Returns
// the wait it replaced.
unsigned SetEventLogLockTimeout(unsigned milliseconds);

// <machine root>/log/eventlog/Application.log
std::filesystem::path EventLogPath();

// ---- reading -----------------------------------------------------------------------------

struct EventRecord {
    std::uint64_t time = 0; // file time (UTC), millisecond precision in the file
    int processId = 0;
    std::string computer;
    std::wstring source;
    WORD type = EVENTLOG_INFORMATION_TYPE;
    DWORD eventId = 0;
    WORD category = 0;
    LANGID language = 0; // language of the message-table text, 0 without one
    std::wstring text;
    std::vector<std::wstring> strings;
    std::vector<std::uint8_t> data;
};

// One record as a line of the file, without the line end.
std::string EncodeEventRecord(const EventRecord& record);
// The record of one line; nothing with the reason in `error` for a malformed line.
std::optional<EventRecord> DecodeEventRecord(std::string_view line, std::string* error = nullptr);

struct EventLogContents {
    DWORD error = ERROR_SUCCESS;       // opening or reading the file (2: missing, 33: locked)
    std::vector<EventRecord> records;  // in file order
    std::vector<std::string> problems; // "line N: reason" for every line that was skipped
};

// Every readable record of a log file. A malformed line (or a last line without its line
// end, the trace of a write cut short) is reported in `problems` and skipped.
EventLogContents ReadEventLog(const std::filesystem::path& path);

} // namespace tsl
