// tslevents: shows the entries of the event log stand-in, like a small event viewer.
//
//   tslevents [--source NAME] [--last N] [--strings] [--file PATH]
//   tslevents --version
//
// Entries are shown oldest first, each as a header line (local time, type, source, event id,
// category, process) and the rendered text indented below it. Lines of the file that cannot
// be read are reported on stderr and skipped.
#include "platform/eventlog.h"
#include "platform/text.h"
#include "platform/version.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

namespace {
using namespace tsl;

// Printed after every argument error on standard error, and by --help on standard output.
constexpr const char* kUsage = "usage: tslevents [--source NAME] [--last N] [--strings] [--file PATH]\n"
                               "  --source NAME  only entries of this source (any case)\n"
                               "  --last N       only the last N entries\n"
                               "  --strings      also show the raw insertion strings\n"
                               "  --file PATH    another log file (default: the machine's Application.log)\n"
                               "  --version      the version resource of this program\n";

// Text from the file is shown as it is, except control characters that a terminal would act on.
std::string Printable(const std::wstring& text)
{
    // Works on the narrow bytes. Bytes below 0x20 other than newline and tab, and 0x7F, become a
    // visible escape, so ESC (0x1b) prints as the four characters \x1b; bytes from 0x80 up pass
    // unchanged, keeping multi-byte characters whole.
    std::string out;
    for (unsigned char c : WideToNarrow(text)) {
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

void PrintIndented(const std::string& text, const char* indent)
{
    // Prints each newline-separated piece on its own line behind the same prefix, so a then b
    // split by a newline gives two indented lines. An empty text still prints one prefixed empty
    // line, and a trailing newline adds one more.
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::cout << indent << text.substr(start, end == std::string::npos ? std::string::npos : end - start) << '\n';
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

std::string LocalTime(std::uint64_t fileTime)
{
    // Integer division turns the 100-nanosecond count into whole seconds, dropping the fraction,
    // before the fixed offset moves it to the time_t epoch; if localtime_r fails the text is "?".
    const time_t seconds = time_t(fileTime / 10000000ULL) - time_t(11644473600LL);
    std::tm tm{};
    char buf[64] = "?";
    if (localtime_r(&seconds, &tm))
        strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
    return buf;
}

// The program's own version resource, read back from its file like from any other.
int ShowVersion()
{
    DWORD error = 0;
    const char* self = "/proc/self/exe";
    // The size is asked for first so the block can be allocated. A size of 0 means no information
    // was found, and error then carries the reason.
    DWORD size = GetFileVersionInfoSize(self, &error);
    std::vector<std::uint8_t> block(size);
    if (size == 0 || !GetFileVersionInfo(self, size, block.data(), &error)) {
        std::cerr << "tslevents: no version information: " << WinErrorMessage(error) << "\n";
        return 1;
    }
    const void* p = nullptr;
    UINT len = 0;
    // The translation value holds at least one pair of 16-bit words. The first pair, written as
    // eight hex digits, names the string block to read: words 0x0001 and 0x0002 give a prefix
    // ending in 00010002.
    if (!VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len) || len < 4) {
        std::cerr << "tslevents: the version information has no translation\n";
        return 1;
    }
    WORD translation[2];
    std::memcpy(translation, p, sizeof translation);
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    // A missing value prints as an empty text rather than failing the whole listing.
    auto value = [&](const char* name) {
        const void* v = nullptr;
        UINT n = 0;
        return VerQueryValue(block.data(), std::string(prefix) + name, &v, &n)
                   ? std::string(static_cast<const char*>(v))
                   : "";
    };
    std::cout << value("InternalName") << " " << value("FileVersion") << " - " << value("FileDescription") << "\n"
              << value("ProductName") << " " << value("ProductVersion") << ", " << value("LegalCopyright") << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string source, file;
    size_t last = 0;
    bool haveLast = false, strings = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as the option's value by advancing i, or gives null when the
        // option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--source") {
            const char* v = value();
            if (!v || !*v)
                return std::cerr << "tslevents: --source needs a name\n" << kUsage, 2;
            source = v;
        } else if (arg == "--last") {
            const char* v = value();
            const char* end = v ? v + std::char_traits<char>::length(v) : nullptr;
            // from_chars must use up the whole text. An empty text passes that test with end equal
            // to v, so the separate check rejects it; a sign or a letter stops parsing at the
            // first character.
            if (!v || std::from_chars(v, end, last).ptr != end || !*v)
                return std::cerr << "tslevents: --last needs a number\n" << kUsage, 2;
            haveLast = true;
        } else if (arg == "--file") {
            const char* v = value();
            if (!v || !*v)
                return std::cerr << "tslevents: --file needs a path\n" << kUsage, 2;
            file = v;
        } else if (arg == "--strings") {
            strings = true;
        } else if (arg == "--version") {
            // Returns at once: options are handled in order, so an error before --version still
            // wins, and anything after it is not read.
            return ShowVersion();
        } else if (arg == "--help" || arg == "-h" || arg == "-?") {
            std::cout << kUsage;
            return 0;
        } else {
            return std::cerr << "tslevents: unknown argument '" << arg << "'\n" << kUsage, 2;
        }
    }

    const std::filesystem::path path = file.empty() ? EventLogPath() : std::filesystem::path(file);
    EventLogContents log = ReadEventLog(path);
    // Only a missing file or folder ends here. Other read errors are reported, but whatever
    // records were read are still shown, and the program exits with 1 at the end.
    if (log.error == ERROR_FILE_NOT_FOUND || log.error == ERROR_PATH_NOT_FOUND) {
        std::cerr << "tslevents: no event log at " << path.string() << "\n";
        return 1;
    }
    if (log.error != ERROR_SUCCESS)
        std::cerr << "tslevents: cannot read " << path.string() << ": " << WinErrorMessage(log.error) << "\n";
    for (auto& problem : log.problems)
        std::cerr << "tslevents: " << path.string() << ": " << problem << ", skipped\n";

    std::vector<const EventRecord*> shown;
    for (auto& r : log.records)
        if (source.empty() || EqualsNoCase(WideToNarrow(r.source), source))
            shown.push_back(&r);
    // Keeps the newest entries by erasing from the front: 5 matches with --last 2 drop the first
    // 3, and --last 0 shows nothing.
    if (haveLast && shown.size() > last)
        shown.erase(shown.begin(), shown.end() - std::ptrdiff_t(last));

    for (const EventRecord* r : shown) {
        char id[16];
        // The id is printed as eight upper-case hex digits, so 7 shows as 0x00000007.
        std::snprintf(id, sizeof id, "0x%08X", unsigned(r->eventId));
        const char* type = EventTypeName(r->type);
        std::cout << LocalTime(r->time) << "  " << (type ? type : "?") << "  " << Printable(r->source) << "  " << id
                  << "  category " << r->category << "  pid " << r->processId << " on "
                  << Printable(NarrowToWide(r->computer)) << '\n';
        PrintIndented(Printable(r->text), "    ");
        if (strings)
            for (size_t i = 0; i < r->strings.size(); ++i)
                PrintIndented(Printable(r->strings[i]), ("    %" + std::to_string(i + 1) + ": ").c_str());
    }
    // Skipped lines do not change the exit code; only a read error does.
    return log.error == ERROR_SUCCESS ? 0 : 1;
}
