// tslServerSim: the central-server simulator as a program. Serves a folder tree on loopback
// until SIGINT or SIGTERM; with --port 0 (the default) it prints the port it took on stdout.
#include "peers/tslServerSim/ServerSim.h"
#include "platform/winerror.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Printed to stdout for -h or --help, and to stderr after every argument error. An option's value
// is always the next argument, so "--port=5" is reported as an unknown option.
const char kUsage[] = "usage: tslServerSim --root FOLDER [options]\n"
                      "  --port N             port to listen on (0: any, printed on stdout)   --bind ADDRESS\n"
                      "  --increment N        scrambler increment (0 switches scrambling off)  --key N\n"
                      "  --version TEXT       version token (V3.1.0.800)   --name TEXT   server name\n"
                      "  --number TEXT        greeting number token (7, 7,0, ...)\n"
                      "  --dbtime HIGH,LOW    database time (default: newest file time of the tree)\n"
                      "  --greeting TEXT      send TEXT (plus CR LF) instead of the greeting\n"
                      "  --greeting-raw TEXT  send TEXT as it stands (no line end) instead of the greeting\n"
                      "  --refuse | --reset   close each connection at once / reset it\n"
                      "  --greeting-delay MS  --reply-delay MS  --split BYTES  --split-pause MS\n"
                      "  --body-short N       counted bodies end N bytes early\n"
                      "  --length N           counted bodies announce N bytes\n"
                      "  --reply 'CODE TEXT'  answer every command with this line\n"
                      "  --no-reply | --no-close\n"
                      "  --command-idle MS    silence that ends a command without line end (1000)\n"
                      "  --users FILE         AUTH accounts, lines 'user password'\n"
                      "  --transcript FILE    append every decoded command\n";

// Parses a whole argument as an unsigned number no greater than max. Base 0 reads "0x1F" as 31 and
// "017" as 15, while "12abc", "" and "-1" are refused. out is overwritten even when the text is
// refused.
bool ToNumber(const char* text, unsigned long long max, unsigned long long& out)
{
    char* end = nullptr;
    // strtoull sets errno only on overflow and never clears it, so a stale ERANGE would otherwise
    // refuse a good value.
    errno = 0;
    out = std::strtoull(text, &end, 0);
    return text[0] != '-' && end != text && *end == '\0' && errno == 0 && out <= max;
}

} // namespace

int main(int argc, char** argv)
{
    tslsim::SimOptions o;
    // Exit status 2 marks a usage error. A failed listen gives 1 and a normal shutdown gives 0.
    auto fail = [](const std::string& message) {
        std::cerr << "tslServerSim: " << message << "\n" << kUsage;
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and advances i past it, so the loop never reads a value as an
        // option. Returns null when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // The range is checked against max before the cast, so a value too large for the target,
        // such as "--port 70000", is refused instead of being narrowed.
        auto number = [&](unsigned long long max, auto& target) {
            const char* v = value();
            unsigned long long n = 0;
            if (!v || !ToNumber(v, max, n))
                return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            return true;
        };
        auto text = [&](auto& target) {
            const char* v = value();
            if (!v)
                return false;
            target = v;
            return true;
        };
        // Switches that take no value leave ok true.
        bool ok = true;
        if (a == "--root")
            ok = text(o.root);
        else if (a == "--port")
            ok = number(65535, o.port);
        else if (a == "--bind")
            ok = text(o.bindAddress);
        else if (a == "--increment")
            ok = number(0xFFFFFFFFull, o.increment);
        else if (a == "--key")
            ok = number(0xFFFFFFFFull, o.key);
        else if (a == "--version")
            ok = text(o.version);
        else if (a == "--name")
            ok = text(o.serverName);
        else if (a == "--number")
            ok = text(o.greetingNumber);
        else if (a == "--dbtime") {
            // The trailing %c makes sscanf return 3 when anything follows the second number, so
            // "30,400x" is refused. "30,400" gives (30 << 32) | 400 = 128849019280.
            const char* v = value();
            unsigned long high = 0, low = 0;
            char tail = 0;
            ok = v && std::sscanf(v, "%lu,%lu%c", &high, &low, &tail) == 2 && high <= 0xFFFFFFFFul &&
                 low <= 0xFFFFFFFFul;
            if (ok)
                o.databaseTime = (static_cast<std::uint64_t>(high) << 32) | low;
        } else if (a == "--greeting") {
            std::string g;
            ok = text(g);
            // --greeting appends CR LF. --greeting-raw below sends its text unchanged, which lets
            // a greeting lack a line end.
            o.greeting = g + "\r\n";
        } else if (a == "--greeting-raw") {
            std::string g;
            ok = text(g);
            o.greeting = g;
        } else if (a == "--refuse")
            o.refuse = true;
        else if (a == "--reset")
            o.reset = true;
        else if (a == "--greeting-delay")
            ok = number(600000, o.greetingDelayMs);
        else if (a == "--reply-delay")
            ok = number(600000, o.replyDelayMs);
        else if (a == "--split")
            ok = number(1u << 20, o.splitBytes);
        else if (a == "--split-pause")
            ok = number(600000, o.splitPauseMs);
        else if (a == "--body-short")
            ok = number(0xFFFFFFFFull, o.bodyShort);
        else if (a == "--length") {
            // Reading into a local and then assigning sets announceLength even for 0, so "--length
            // 0" differs from leaving the option out.
            std::uint32_t n = 0;
            ok = number(0xFFFFFFFFull, n);
            o.announceLength = n;
        } else if (a == "--reply") {
            std::string r;
            ok = text(r);
            o.fixedReply = r;
        } else if (a == "--no-reply")
            o.noReply = true;
        else if (a == "--no-close")
            o.noClose = true;
        else if (a == "--command-idle")
            ok = number(600000, o.commandIdleMs);
        else if (a == "--transcript")
            ok = text(o.transcriptFile);
        else if (a == "--users") {
            // The file is read at once as whitespace-separated pairs. A later duplicate user
            // overwrites an earlier one, a trailing user without a password is dropped, and
            // repeated --users options add to the same map.
            std::string file;
            ok = text(file);
            std::ifstream in(file);
            // When the value was missing, ok is already false, so the generic message below is
            // used instead.
            if (ok && !in)
                return fail("cannot read " + file);
            std::string user, password;
            while (ok && in >> user >> password)
                o.users[user] = password;
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else
            return fail("unknown option " + a);
        if (!ok)
            return fail("bad or missing value for " + a);
    }
    // Checked after the loop, so --root may appear anywhere among the options.
    if (o.root.empty())
        return fail("--root is required");

    // Signals are taken synchronously, so that the simulator shuts down in order.
    sigset_t set;
    // The mask is set before the server exists, and threads inherit their creator's mask. SIGINT
    // and SIGTERM therefore stay pending for sigwait below, instead of ending the process in
    // whichever thread they hit.
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // Signed item lists are checked with the alphabets the machine's setting names.
    o.alphabets = simdocs::MachineAlphabets();
    tslsim::CServerSim server(o);
    if (tsl::DWORD err = server.Start()) {
        std::cerr << "tslServerSim: cannot listen on " << o.bindAddress << ":" << o.port << ": error "
                  << tsl::ErrorCodeText(err) << "\n";
        return 1;
    }
    // std::endl flushes. With stdout on a pipe the port would otherwise stay buffered while the
    // parent waits for it with fgets.
    std::cout << server.Port() << std::endl;
    int sig = 0;
    // Returns once either signal is pending. Stop then runs on this thread, before the exit with
    // status 0.
    sigwait(&set, &sig);
    server.Stop();
    return 0;
}
