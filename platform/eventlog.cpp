/*
 * Emulates the Windows event-log calls on top of syslog and one shared text file.
 * RegisterEventSource hands out a heap object that holds the source name. ReportEvent renders the
 * text from the message table registered for that source, matched by folded name, with the entry
 * chosen by the replaceable language source. It then sends a one-line copy to syslog and appends
 * an escaped, tab-separated record to Application.log under an exclusive flock. ReadEventLog takes
 * a shared lock, reads the file whole, and then decodes each line with DecodeEventRecord, the
 * inverse of EncodeEventRecord, collecting problems instead of stopping.
 */
#include "platform/eventlog.h"

#include "platform/fd.h"
#include "platform/filetime.h"
#include "platform/locale.h"
#include "platform/machine.h"
#include "platform/syscalls.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace tsl {

// This is the object behind an HEVENTSOURCE. RegisterEventSource allocates it,
// DeregisterEventSource deletes it, and ReportEvent reads only its name.
struct EventSource {
    std::wstring name;
};

namespace {

constexpr LANGID kEnglishUS = 1033;
constexpr LANGID PrimaryLanguage(LANGID id)
{
    // Keeps the low ten bits, the primary language. For 1033 that is 9, which every variant
    // sharing that primary language also yields.
    return LANGID(id & 0x3FF);
}

struct TypeName {
    WORD type;
    const char* name;
};
// EventTypeName and EventTypeFromName both use this table, so these names are exactly what the
// file's type field holds and what the decoder accepts.
constexpr TypeName kTypeNames[] = {
    {EVENTLOG_SUCCESS, "Success"},
    {EVENTLOG_ERROR_TYPE, "Error"},
    {EVENTLOG_WARNING_TYPE, "Warning"},
    {EVENTLOG_INFORMATION_TYPE, "Information"},
    {EVENTLOG_AUDIT_SUCCESS, "AuditSuccess"},
    {EVENTLOG_AUDIT_FAILURE, "AuditFailure"},
};

// Source names compare without case, like the registry keys Windows keeps them under.
std::string FoldName(std::wstring_view name)
{
    // Registration, replacement, removal and lookup all use this key. Two source names therefore
    // find the same table exactly when their folded narrow forms are equal.
    return tsl::AsciiLower(tsl::WideToNarrow(name));
}

// The tables live for the whole process: detached threads may still report while static
// destructors run, so the registry of tables is never destroyed.
struct TableRegistry {
    std::mutex mutex;
    // A short vector searched linearly under the mutex. The shared_ptr lets a reporter keep using
    // a table it found after that table is replaced or unregistered.
    std::vector<std::pair<std::string, std::shared_ptr<const MessageTable>>> tables;
};
TableRegistry& Tables()
{
    // The function-local static is initialised once, even when threads race to make the first
    // call.
    static auto* registry = new TableRegistry;
    return *registry;
}

std::shared_ptr<const MessageTable> FindTable(std::wstring_view sourceName)
{
    const std::string key = FoldName(sourceName);
    auto& reg = Tables();
    std::lock_guard lock(reg.mutex);
    for (auto& [name, table] : reg.tables)
        if (name == key)
            return table;
    return nullptr;
}

// Called on every report to get the wanted language. SetEventLogLanguageSource can replace it.
std::atomic<EventLanguageSource> g_languageSource{&GetThreadUILanguage};

const std::string& ComputerName()
{
    // Computed on the first call and reused. The buffer is zero-filled and one byte is held back,
    // so the name stays terminated even if gethostname truncates it.
    static const std::string name = [] {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) != 0)
            return std::string("localhost");
        return std::string(buf);
    }();
    return name;
}

// ---- field escaping ----

void AppendEscaped(std::string& out, std::string_view field)
{
    static const char hex[] = "0123456789abcdef";
    // Only the backslash, control bytes and DEL are rewritten, so no raw tab or newline reaches
    // the line and splitting on tabs stays exact. Bytes of 0x80 and above pass through unchanged,
    // keeping UTF-8 intact. Example: byte 0x01 becomes "\x01".
    for (unsigned char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
}

std::optional<std::string> Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A lone backslash at the end of a field is malformed.
        if (++i >= field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        // Exactly two hex digits must follow the x, so "\x4" or "\xg0" rejects the whole field.
        case 'x': {
            int hi = i + 1 < field.size() ? HexDigitValue(field[i + 1]) : -1;
            int lo = i + 2 < field.size() ? HexDigitValue(field[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        // Escapes that AppendEscaped never writes are refused rather than kept.
        default: return std::nullopt;
        }
    }
    return out;
}

template <class T>
bool ParseNumber(std::string_view text, T* out, int base = 10)
{
    // Base 16 demands a "0x" or "0X" prefix followed by at least one digit, because from_chars
    // itself accepts no prefix.
    if (base == 16) {
        if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
            return false;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
    // The whole text must be consumed and must fit in T, so both "12a" and an out-of-range value
    // fail.
    return ec == std::errc() && end == text.data() + text.size();
}

// "2026-12-16T05:00:01.123Z"
std::string TimeText(std::uint64_t fileTime)
{
    std::tm tm{};
    int ms = 0;
    // A time that cannot be converted prints the start of the file-time scale rather than failing
    // the record.
    if (!FileTimeToCalendar(fileTime, &tm, &ms))
        return "1601-01-01T00:00:00.000Z";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

std::optional<std::uint64_t> ParseTimeText(std::string_view text)
{
    // Fixed layout: YYYY-MM-DDTHH:MM:SS.mmmZ
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    // pos holds the offset and length of the year, month, day, hour, minute, second and
    // millisecond.
    int v[7];
    const size_t pos[7][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}, {20, 3}};
    for (int i = 0; i < 7; ++i)
        if (!ParseNumber(text.substr(pos[i][0], pos[i][1]), &v[i]))
            return std::nullopt;
    // A day that the month does not have is a bad time, not the first days of the next month.
    const auto seconds = UtcCalendarSeconds(v[0], v[1], v[2], v[3], v[4], v[5]);
    // from_chars accepts a leading minus for signed types, so "-12" in the millisecond digits
    // would parse; it is refused here.
    if (!seconds || v[6] < 0)
        return std::nullopt;
    const auto base = UnixToFileTime(*seconds);
    if (!base)
        return std::nullopt;
    // File time counts 100 ns units, so each millisecond adds 10000. For example, ".123" adds
    // 1230000.
    return *base + std::uint64_t(v[6]) * 10000;
}

// Every tab starts a new field, so empty fields and a trailing tab are kept. For example, "a\t\tb"
// gives three fields.
std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::atomic<unsigned> g_lockTimeoutMs{10000};

// Takes the file lock, waiting at most the lock time-out: a process stopped while it holds
// the lock must not freeze every thread that reports.
bool LockFile(int fd, int operation)
{
    // The time-out is read once per call, so a change made through SetEventLogLockTimeout applies
    // only to later calls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_lockTimeoutMs.load());
    for (;;) {
        // Non-blocking attempts are repeated every 2 ms. A blocking flock could not be abandoned
        // when the deadline passes.
        if (flock(fd, operation | LOCK_NB) == 0)
            return true;
        // Any failure other than contention or an interrupted call ends the wait at once.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Appends one whole line under an exclusive lock; a write cut short (full disk) is taken back.
bool AppendLine(const std::filesystem::path& path, const std::string& line)
{
    std::error_code ec;
    // A failure here is ignored; the open below reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    const UniqueFd file(sys::Open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    const int fd = file.fd();
    if (!file || !LockFile(fd, LOCK_EX))
        return false; // closing also releases the lock
    // The size before the write is the point to cut back to, since every appender holds this
    // exclusive lock while writing.
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    size_t done = 0;
    if (ok)
        ok = WriteAll(fd, line, &done) == 0;
    // Only a partial write is cut back. If nothing was written, the file is unchanged.
    if (!ok && done > 0) {
        if (ftruncate(fd, st.st_size) != 0) {
            // Nothing more can be done; the reader reports the cut line.
        }
    }
    return ok;
}

// Audit failures log as errors. Success, information and audit success all map to LOG_INFO.
int SyslogPriority(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
    }
}

void SendToSyslog(const EventRecord& r)
{
    std::string text = WideToNarrow(r.text);
    // Control characters, including the newlines of multi-line texts, become spaces, so each event
    // stays on one syslog line.
    for (auto& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    const std::string source = WideToNarrow(r.source);
    // Source and text go in through "%s", so any percent signs they contain are printed as they
    // are rather than read as format directives.
    syslog(LOG_USER | SyslogPriority(r.type), "%s: %s 0x%08X: %s", source.c_str(), EventTypeName(r.type),
           unsigned(r.eventId), text.c_str());
}

// Message files end their texts with CR LF and separate lines with it; the record keeps LF
// line ends and no trailing one.
std::wstring NormaliseLineEnds(std::wstring text)
{
    std::wstring out;
    out.reserve(text.size());
    // Each CR LF pair loses its CR, while a CR on its own is kept.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        out += text[i];
    }
    // Trailing line ends, whether from the message file or from an inserted string, are dropped.
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r'))
        out.pop_back();
    return out;
}

} // namespace

const char* EventTypeName(WORD type)
{
    for (auto& t : kTypeNames)
        if (t.type == type)
            return t.name;
    return nullptr;
}

std::optional<WORD> EventTypeFromName(std::string_view name)
{
    for (auto& t : kTypeNames)
        if (name == t.name)
            return t.type;
    return std::nullopt;
}

// ---- message tables ----

void MessageTable::Add(DWORD eventId, LANGID language, std::wstring text)
{
    // Each id and language pair is stored once; adding the pair again replaces its text.
    for (auto& e : entries_) {
        if (e.id == eventId && e.language == language) {
            e.text = std::move(text);
            return;
        }
    }
    entries_.push_back(Entry{eventId, language, std::move(text)});
}

const std::wstring* MessageTable::Find(DWORD eventId, LANGID language, LANGID* chosen) const
{
    const Entry* best = nullptr;
    int bestRank = 0;
    for (auto& e : entries_) {
        if (e.id != eventId)
            continue;
        // Ranks are: exact language 5, same primary language 4, US English 3, any language with
        // English's primary 2, anything else 1. The first entry of the highest rank wins, and a
        // requested language of 0 skips the primary match. Example: asking for 2057 with entries
        // 1031 and 1033 picks 1033 at rank 4, since 2057 & 0x3FF is 9.
        int rank = 1; // first of the id
        if (e.language == language)
            rank = 5;
        else if (language != 0 && PrimaryLanguage(e.language) == PrimaryLanguage(language))
            rank = 4;
        else if (e.language == kEnglishUS)
            rank = 3;
        else if (PrimaryLanguage(e.language) == PrimaryLanguage(kEnglishUS))
            rank = 2;
        if (rank > bestRank) {
            best = &e;
            bestRank = rank;
        }
    }
    // No entry for the id gives nullptr and leaves *chosen untouched.
    if (!best)
        return nullptr;
    if (chosen)
        *chosen = best->language;
    return &best->text;
}

void RegisterMessageTable(std::wstring_view sourceName, MessageTable table)
{
    auto shared = std::make_shared<const MessageTable>(std::move(table));
    const std::string key = FoldName(sourceName);
    auto& reg = Tables();
    std::lock_guard lock(reg.mutex);
    // A second registration under the same folded name replaces the table. Readers already holding
    // the old table keep their own reference.
    for (auto& [name, t] : reg.tables) {
        if (name == key) {
            t = std::move(shared);
            return;
        }
    }
    reg.tables.emplace_back(key, std::move(shared));
}

void UnregisterMessageTable(std::wstring_view sourceName)
{
    const std::string key = FoldName(sourceName);
    auto& reg = Tables();
    std::lock_guard lock(reg.mutex);
    // Removing a name that was never registered does nothing.
    std::erase_if(reg.tables, [&](auto& entry) { return entry.first == key; });
}

std::wstring RenderMessageText(std::wstring_view text, std::span<const std::wstring> strings)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        // A '%' as the last character is copied as it is.
        if (c != L'%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const size_t start = i;
        wchar_t n = text[++i];
        if (n >= L'1' && n <= L'9') {
            size_t index = size_t(n - L'0');
            // At most two digits are read, so "%123" inserts string 12 followed by a literal "3".
            if (i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9')
                index = index * 10 + size_t(text[++i] - L'0');
            // "%1!s!": the printf part is skipped, the string goes in as it is.
            if (i + 1 < text.size() && text[i + 1] == L'!') {
                // The search starts after the opening '!'. Without a closing '!', i stays put and
                // the '!' is copied on the next pass.
                size_t close = text.find(L'!', i + 2);
                if (close != std::wstring_view::npos)
                    i = close;
            }
            // Strings count from 1. A number beyond the supplied strings is copied as written, so
            // "%3" with two strings stays "%3".
            if (index <= strings.size())
                out += strings[index - 1];
            else
                out.append(text.substr(start, i + 1 - start));
            continue;
        }
        switch (n) {
        // "%0" ends the message there, dropping the rest of the text.
        case L'0': return out;
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        case L't': out += L'\t'; break;
        default: out += n; break; // "%%", "%.", "%!", "% "
        }
    }
    return out;
}

unsigned SetEventLogLockTimeout(unsigned milliseconds)
{
    // Returns the old time-out so that a caller can restore it.
    return g_lockTimeoutMs.exchange(milliseconds);
}

EventLanguageSource SetEventLogLanguageSource(EventLanguageSource source)
{
    // nullptr restores GetThreadUILanguage, and GetThreadUILanguage is returned as nullptr, so
    // passing the result back restores the earlier source.
    const EventLanguageSource previous = g_languageSource.exchange(source ? source : &GetThreadUILanguage);
    return previous == &GetThreadUILanguage ? nullptr : previous;
}

// ---- writing ----

HEVENTSOURCE RegisterEventSource(const wchar_t* serverName, const wchar_t* sourceName)
{
    // Only the local machine is served. A non-empty server name, or a null or empty source name,
    // fails with EINVAL.
    if ((serverName && *serverName) || !sourceName || !*sourceName) {
        errno = EINVAL;
        return nullptr;
    }
    return new EventSource{sourceName};
}

bool DeregisterEventSource(HEVENTSOURCE source)
{
    if (!source) {
        errno = EBADF;
        return false;
    }
    delete source;
    return true;
}

std::filesystem::path EventLogPath()
{
    // Every source appends to this one file under the machine root.
    return MachineRoot() / "log" / "eventlog" / "Application.log";
}

bool ReportEvent(HEVENTSOURCE source, WORD type, WORD category, DWORD eventId, std::span<const std::wstring> strings,
                 std::span<const std::uint8_t> data)
{
    if (!source) {
        errno = EBADF;
        return false;
    }
    // Only the six types in kTypeNames are accepted, so every record written here decodes again.
    if (!EventTypeName(type)) {
        errno = EINVAL;
        return false;
    }
    EventRecord r;
    // Rounding down to whole milliseconds makes the record's time equal to what ReadEventLog
    // parses back.
    r.time = FileTimeNow() / 10000 * 10000; // the file keeps milliseconds
    r.processId = int(getpid());
    r.computer = ComputerName();
    r.source = source->name;
    r.type = type;
    r.eventId = eventId;
    r.category = category;
    r.strings.assign(strings.begin(), strings.end());
    r.data.assign(data.begin(), data.end());

    const std::wstring* text = nullptr;
    auto table = FindTable(source->name);
    if (table)
        text = table->Find(eventId, g_languageSource.load()(), &r.language);
    if (text) {
        r.text = NormaliseLineEnds(RenderMessageText(*text, strings));
    } else {
        // Without a message text, the inserted strings joined by newlines form the text.
        for (size_t i = 0; i < strings.size(); ++i) {
            if (i)
                r.text += L'\n';
            r.text += strings[i];
        }
    }

    // Syslog gets the event even if the file append then fails. The return value reflects only the
    // file.
    SendToSyslog(r);
    return AppendLine(EventLogPath(), EncodeEventRecord(r) + '\n');
}

// Copies each string, taking a null array or a null entry as empty. A null or zero-sized data
// block is passed on as no data.
bool ReportEvent(HEVENTSOURCE source, WORD type, WORD category, DWORD eventId, const void* /*userSid*/, WORD numStrings,
                 DWORD dataSize, const wchar_t* const* strings, const void* rawData)
{
    std::vector<std::wstring> list;
    list.reserve(numStrings);
    for (WORD i = 0; i < numStrings; ++i)
        list.emplace_back(strings && strings[i] ? strings[i] : L"");
    std::span<const std::uint8_t> data;
    if (rawData && dataSize)
        data = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(rawData), dataSize);
    return ReportEvent(source, type, category, eventId, list, data);
}

// ---- the file format ----

std::string EncodeEventRecord(const EventRecord& r)
{
    std::string line;
    auto field = [&](std::string_view value) {
        if (!line.empty())
            line += '\t';
        AppendEscaped(line, value);
    };
    const char* typeName = EventTypeName(r.type);
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", unsigned(r.eventId));
    // Field order: time, process id, computer, source, type, id, category, language, text, string
    // count, the strings, then the data as lowercase hex. DecodeEventRecord relies on this order.
    line = TimeText(r.time);
    field(std::to_string(r.processId));
    field(r.computer);
    field(WideToNarrow(r.source));
    // An unknown type would be written as its number, which the decoder rejects. ReportEvent
    // refuses such types before a record is built.
    field(typeName ? typeName : std::to_string(r.type));
    field(id);
    field(std::to_string(r.category));
    field(std::to_string(r.language));
    field(WideToNarrow(r.text));
    field(std::to_string(r.strings.size()));
    for (auto& s : r.strings)
        field(WideToNarrow(s));
    static const char hex[] = "0123456789abcdef";
    std::string data;
    for (auto b : r.data) {
        data += hex[b >> 4];
        data += hex[b & 15];
    }
    field(data);
    return line;
}

std::optional<EventRecord> DecodeEventRecord(std::string_view line, std::string* error)
{
    auto fail = [&](const char* why) -> std::optional<EventRecord> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (line.empty())
        return fail("empty line");
    auto raw = SplitTabs(line);
    // Eleven fields is the shortest record: the ten fixed fields plus the data field, with no
    // strings.
    if (raw.size() < 11)
        return fail("too few fields");
    std::vector<std::string> f;
    f.reserve(raw.size());
    // Every field is unescaped before anything is parsed, so a bad escape in any field rejects the
    // line.
    for (auto part : raw) {
        auto value = Unescape(part);
        if (!value)
            return fail("bad escape sequence");
        f.push_back(std::move(*value));
    }
    EventRecord r;
    auto time = ParseTimeText(f[0]);
    if (!time)
        return fail("bad time");
    r.time = *time;
    if (!ParseNumber(f[1], &r.processId))
        return fail("bad process id");
    r.computer = f[2];
    if (f[3].empty())
        return fail("empty source");
    r.source = NarrowToWide(f[3]);
    auto type = EventTypeFromName(f[4]);
    if (!type)
        return fail("unknown event type");
    r.type = *type;
    if (!ParseNumber(f[5], &r.eventId, 16))
        return fail("bad event id");
    if (!ParseNumber(f[6], &r.category))
        return fail("bad category");
    if (!ParseNumber(f[7], &r.language))
        return fail("bad language");
    r.text = NarrowToWide(f[8]);
    size_t count = 0;
    if (!ParseNumber(f[9], &count))
        return fail("bad string count");
    // The count must equal the number of fields between the string count and the data, so an extra
    // or missing tab is caught.
    if (count != f.size() - 11)
        return fail("string count does not match the fields");
    for (size_t i = 0; i < count; ++i)
        r.strings.push_back(NarrowToWide(f[10 + i]));
    const std::string& data = f.back();
    // The data comes from the last field and needs two hex digits per byte. An empty field gives
    // no data.
    if (data.size() % 2)
        return fail("bad data");
    for (size_t i = 0; i < data.size(); i += 2) {
        int hi = HexDigitValue(data[i]), lo = HexDigitValue(data[i + 1]);
        if (hi < 0 || lo < 0)
            return fail("bad data");
        r.data.push_back(std::uint8_t(hi * 16 + lo));
    }
    return r;
}

EventLogContents ReadEventLog(const std::filesystem::path& path)
{
    EventLogContents out;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.fd();
    if (!file) {
        out.error = LastWinError();
        return out;
    }
    // A shared lock so that a record being appended is read whole or not at all.
    if (!LockFile(fd, LOCK_SH)) {
        // A lock not granted within the time-out is reported as ERROR_LOCK_VIOLATION, with no
        // records.
        out.error = ERROR_LOCK_VIOLATION;
        return out;
    }
    std::string content;
    struct stat st {};
    // The reservation uses the size seen now; the loop still reads whatever the file holds.
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        content.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error keeps the bytes already read, so the records before it are still decoded
        // alongside the error.
        if (n < 0) {
            out.error = LastWinError();
            break;
        }
        if (n == 0)
            break;
        content.append(buf, size_t(n));
    }
    file.Close(); // no lock held while parsing

    out.records.reserve(size_t(std::count(content.begin(), content.end(), '\n')));
    size_t start = 0;
    size_t lineNo = 0;
    while (start < content.size()) {
        ++lineNo;
        size_t end = content.find('\n', start);
        // A final line without a newline is reported as incomplete and is not decoded.
        if (end == std::string::npos) {
            out.problems.push_back("line " + std::to_string(lineNo) + ": incomplete record (no line end)");
            break;
        }
        std::string why;
        if (auto r = DecodeEventRecord(std::string_view(content).substr(start, end - start), &why))
            out.records.push_back(std::move(*r));
        else
            out.problems.push_back("line " + std::to_string(lineNo) + ": " + why);
        start = end + 1;
    }
    return out;
}

} // namespace tsl
