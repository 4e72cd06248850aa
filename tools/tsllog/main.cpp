// tsllog: writes one message, or every line of standard input, through the suite's logger.
#include "platform/text.h"
#include "tslCommon/Logger.h"
#include "tslCommon/ZELException.h"

#include <charconv>
#include <cstdio>
#include <getopt.h>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Shown after every usage error on standard error, and by --help on standard output; its exit-code
// list matches what main returns.
constexpr const char* kUsage =
    "Usage: tsllog --folder DIR --pattern PATTERN [options] [message...]\n"
    "Writes the message (the words joined by blanks), or else every line of standard input,\n"
    "to the log file DIR/PATTERN (strftime fields such as %Y-%m-%d give one file per day).\n"
    "  -f, --folder DIR          log folder (made when missing)\n"
    "  -p, --pattern PATTERN     file-name pattern, e.g. \"demo-%Y-%m-%d.log\"\n"
    "  -t, --type LEVEL          level of the message: error, warning, info, debug, plain\n"
    "                            or a number 0..30 (default info)\n"
    "  -l, --level N             levels 0..N are written (default 5)\n"
    "  -m, --marks TEXT          level marks, one character per level from 0 (default \" !#=\")\n"
    "  -s, --max-size BYTES      rotate to \".old\" when the file is larger (default 0: never)\n"
    "  -i, --check-interval N    test the size every N lines (default 1000)\n"
    "  -c, --command CMD         command run when the file changes, with the file name and\n"
    "                            CREATE, OPEN, CLOSE or CLOSE SIZE as arguments\n"
    "  -e, --encoding N          1 UTF-8, 2 UTF-16LE, other values UTF-8 (default 0)\n"
    "  -H, --header TEXT         a header line for new files (repeatable)\n"
    "  -u, --utc                 time stamps in UTC\n"
    "      --ms                  time stamps with milliseconds\n"
    "      --hash                hash chain over the lines\n"
    "      --echo                also write every line to standard error\n"
    "      --variant NAME        master (default), console or sap\n"
    "  -h, --help                this text\n"
    "Exit codes: 0 written, 1 the log could not be written, 2 wrong usage.\n";

// Returns 2 so callers can return it straight from main.
int Usage(const std::string& problem)
{
    std::cerr << "tsllog: " << problem << "\n" << kUsage;
    return 2;
}

// Accepts only a complete decimal number. Empty text, a leading plus sign or blank, trailing
// characters and values beyond long long all fail through ec or end.
bool ParseNumber(const char* text, long long& out)
{
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Level names are matched first, without regard to case, then a plain number from 0 to 30. "Error"
// gives 2, "17" gives 17, and "31" or "loud" fail; level 1 and levels above 5 have no name.
bool ParseLevel(const std::string& text, int& level)
{
    static const std::pair<const char*, int> kNames[] = {
        {"plain", 0}, {"error", 2}, {"warning", 3}, {"info", 4}, {"debug", 5}};
    for (const auto& [name, value] : kNames)
        if (tsl::EqualsNoCase(text, name)) {
            level = value;
            return true;
        }
    long long n = 0;
    if (!ParseNumber(text.c_str(), n) || n < 0 || n > 30)
        return false;
    level = static_cast<int>(n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Long-only options get values from 1000 up, clear of every short option character that
    // getopt_long returns.
    enum { kMs = 1000, kHash, kEcho, kVariant };
    static const option kOptions[] = {
        {"folder", required_argument, nullptr, 'f'},
        {"pattern", required_argument, nullptr, 'p'},
        {"type", required_argument, nullptr, 't'},
        {"level", required_argument, nullptr, 'l'},
        {"marks", required_argument, nullptr, 'm'},
        {"max-size", required_argument, nullptr, 's'},
        {"check-interval", required_argument, nullptr, 'i'},
        {"command", required_argument, nullptr, 'c'},
        {"encoding", required_argument, nullptr, 'e'},
        {"header", required_argument, nullptr, 'H'},
        {"utc", no_argument, nullptr, 'u'},
        {"ms", no_argument, nullptr, kMs},
        {"hash", no_argument, nullptr, kHash},
        {"echo", no_argument, nullptr, kEcho},
        {"variant", required_argument, nullptr, kVariant},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    std::string folder, pattern, marks, command;
    std::vector<std::string> headers;
    // Message level 4 is the value the name info maps to in ParseLevel.
    int type = 4;
    long long level = 5, maxSize = 0, interval = 1000, encoding = 0;
    bool utc = false, ms = false, hash = false, echo = false, haveMarks = false;
    ZEL::LoggerVariant variant = ZEL::LoggerVariant::Master;

    // getopt_long stays silent so that Usage alone reports problems. The leading + stops parsing
    // at the first non-option, so later words that start with a dash stay part of the message.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "+f:p:t:l:m:s:i:c:e:H:uh", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'f': folder = optarg; break;
        case 'p': pattern = optarg; break;
        case 't':
            if (!ParseLevel(optarg, type))
                return Usage(std::string("bad message level '") + optarg + "'");
            break;
        case 'l':
            // Messages whose type is above this level are not written: -l 2 keeps error (2) but
            // drops debug (5).
            if (!ParseNumber(optarg, level) || level < 0 || level > 30)
                return Usage(std::string("bad level '") + optarg + "' (0..30)");
            break;
        case 'm':
            marks = optarg, haveMarks = true;
            if (marks.size() < 2)
                return Usage("the marks need at least two characters");
            break;
        case 's':
            if (!ParseNumber(optarg, maxSize) || maxSize < 0)
                return Usage(std::string("bad size '") + optarg + "'");
            break;
        case 'i':
            // The interval and the encoding are checked against the 32-bit range, so the casts to
            // std::int32_t below keep their values.
            if (!ParseNumber(optarg, interval) || interval < 1 || interval > INT32_MAX)
                return Usage(std::string("bad interval '") + optarg + "'");
            break;
        case 'c': command = optarg; break;
        case 'e':
            if (!ParseNumber(optarg, encoding) || encoding < INT32_MIN || encoding > INT32_MAX)
                return Usage(std::string("bad encoding '") + optarg + "'");
            break;
        case 'H': headers.emplace_back(optarg); break;
        case 'u': utc = true; break;
        case kMs: ms = true; break;
        case kHash: hash = true; break;
        case kEcho: echo = true; break;
        case kVariant: {
            const std::string v = optarg;
            if (v == "master")
                variant = ZEL::LoggerVariant::Master;
            else if (v == "console")
                variant = ZEL::LoggerVariant::Console;
            else if (v == "sap")
                variant = ZEL::LoggerVariant::SapLink;
            else
                return Usage("unknown variant '" + v + "' (master, console or sap)");
            break;
        }
        case 'h': std::cout << kUsage; return 0;
        // Unknown options and options missing their value both reach this default, because opterr
        // is 0 and no ':' comes before the option letters.
        default: return Usage(std::string("unknown or incomplete option '") + argv[optind - 1] + "'");
        }
    }
    if (folder.empty() || pattern.empty())
        return Usage("--folder and --pattern are needed");

    // The logger is fully configured before the first Log call. These setters sit outside the try,
    // so only failures raised while logging become exit code 1.
    ZEL::CLogger log(variant);
    log.SetPath(folder);
    // A script's log folder, such as /var/log/tessaline on a fresh machine, is made as the
    // services make theirs.
    log.SetMakeFolder(true);
    log.SetFileName(pattern);
    log.SetLevel(static_cast<std::int32_t>(level));
    // Without -m the logger keeps its own marks.
    if (haveMarks)
        log.SetLevelMarks(marks);
    log.SetMaxSize(maxSize);
    log.SetCheckInterval(static_cast<std::int32_t>(interval));
    log.SetEncoding(static_cast<std::int32_t>(encoding));
    log.SetUtc(utc);
    log.SetMilliseconds(ms);
    log.SetHashChain(hash);
    log.SetEcho(echo);
    log.SetChangeCommand(command);
    // Each header and message goes in as a %s argument, so a percent sign in the user's text is
    // written literally and never read as a format field.
    for (const std::string& h : headers)
        log.AddHeader("%s", h);

    try {
        // Words after the options are joined with single blanks, so the arguments disk and full
        // write "disk full". With no words, each line of standard input is logged on its own, and
        // empty input logs nothing and exits 0.
        if (optind < argc) {
            std::string message;
            for (int i = optind; i < argc; ++i)
                message += (i > optind ? " " : "") + std::string(argv[i]);
            log.Log(type, "%s", message);
        } else {
            for (std::string line; std::getline(std::cin, line);)
                log.Log(type, "%s", line);
        }
    } catch (const ZEL::ZELException& e) {
        std::cerr << "tsllog: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
