// tslcmd: one command to a central server or the proxy through CtslAccess, the reply on
// stdout. Exit codes: 0 reply code below 400, 3 reply code 400 or more, 1 connection or
// protocol failure (error text and code on stderr), 2 usage.
#include "tslCommon/tslAccess/CtslAccess.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace ZEL;

namespace {

// Printed with every usage error and on -h. Its defaults match the initial values in main and
// AccessOptions.
const char kUsage[] = "usage: tslcmd [options] VERB [ARGUMENT...]   (options come before the verb)\n"
                      "  -H HOST              server host (127.0.0.1)\n"
                      "  -p PORT              server port (required)\n"
                      "  --variant NAME       common, applet, admin or console\n"
                      "  --wait MS            first wait of every read (30000)\n"
                      "  --next-wait MS       wait between greeting chunks (10)\n"
                      "  --body-wait MS       wait for body chunks (30000)\n"
                      "  --connect-wait MS    wait for the connection (30000)\n"
                      "  --read MODE          body, lines, line or none (default: body for GETF/GETD,\n"
                      "                       none for QUIT, lines otherwise)\n"
                      "  -o FILE              write the body to FILE (written whole or not at all)\n"
                      "  --data FILE          after a 300 reply, send FILE's bytes and read the next reply\n"
                      "  --no-crlf            send the command without CR LF\n"
                      "  --auth USER          log in first; the password comes from $TSL_PASSWORD or stdin\n"
                      "  -v                   show the greeting on stderr\n";

// Always returns the usage exit code 2, so callers can return it directly.
int Usage(const std::string& message)
{
    std::cerr << "tslcmd: " << message << "\n" << kUsage;
    return 2;
}

// Rejects empty text, trailing characters, negatives and values above max: "12x" and "65536" with
// max 65535 both fail. On failure `out` is left as it was.
bool ToInt(const char* text, long max, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > max)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Always yields exit code 1, the code for a connection or protocol failure.
int Failure(const CtslAccess& access, const char* what)
{
    std::cerr << "tslcmd: " << what << " failed: " << access.GetErrorText() << " (" << access.GetErrorCode() << ")\n";
    return 1;
}

int ByCode(int code)
{
    // Codes below 100 count as refusals too, including the 0 atoi gives for non-numeric text: 250
    // gives 0, 530 gives 3, "abc" gives 3.
    return code >= 400 || code < 100 ? 3 : 0;
}

std::string StripLineEnd(std::string s)
{
    // Removes every trailing CR and LF, so "200 OK\r\n" prints as "200 OK".
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Reply lines until the last one of the reply ("<code> " rather than "<code>-").
int ReadLines(CtslAccess& access)
{
    std::string line;
    // Holds the code of the last non-empty line. That line ends the reply, so it decides the exit
    // code.
    int code = 0;
    for (;;) {
        // A negative result is a failure. Zero means nothing more will come; a positive result
        // means a line was read and more may follow.
        int rc = access.Receive3(line);
        if (rc < 0)
            return Failure(access, "reading the reply");
        if (!line.empty()) {
            std::cout << StripLineEnd(line) << "\n";
            code = std::atoi(line.c_str());
        }
        if (rc == 0) {
            // The connection ended before any reply line, which is a failure rather than a reply
            // code.
            if (line.empty() && code == 0) {
                std::cerr << "tslcmd: no reply\n";
                return 1;
            }
            break;
        }
        // "200-C ROT Router" continues the reply; "200 S SRV1 Server" or a line shorter than four
        // characters ends it.
        if (line.size() < 4 || line[3] != '-')
            break;
    }
    return ByCode(code);
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", output, dataFile, readMode, authUser;
    int port = -1;
    bool crlf = true, verbose = false;
    AccessOptions options;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The possible value of an option, or null when the option is the last argument.
        const char* v = (i + 1 < argc) ? argv[i + 1] : nullptr;
        // Consumes the value by advancing i only when it was accepted. On failure, `ok` stays
        // false and the loop reports the option.
        auto needs = [&](bool ok) { return ok ? (++i, true) : false; };
        bool ok = true;
        // After the first command word, every argument is part of the command, even one that
        // starts with '-'.
        if (!words.empty()) {
            words.push_back(a);
            continue;
        }
        if (a == "-H")
            ok = needs(v) && (host = v, true);
        else if (a == "-p")
            ok = needs(v && ToInt(v, 65535, port));
        else if (a == "--variant") {
            // A missing value leaves the name empty, which falls through to the rejecting else
            // branch.
            ok = needs(v != nullptr);
            const std::string name = ok ? v : "";
            if (name == "common")
                options.variant = AccessVariant::Common;
            else if (name == "applet")
                options.variant = AccessVariant::Applet;
            else if (name == "admin")
                options.variant = AccessVariant::Admin;
            else if (name == "console")
                options.variant = AccessVariant::Console;
            else
                ok = false;
        } else if (a == "--wait")
            ok = needs(v && ToInt(v, 3600000, options.firstWaitMs));
        else if (a == "--next-wait")
            ok = needs(v && ToInt(v, 3600000, options.nextWaitMs));
        else if (a == "--body-wait")
            ok = needs(v && ToInt(v, 3600000, options.bodyWaitMs));
        else if (a == "--connect-wait")
            ok = needs(v && ToInt(v, 3600000, options.connectWaitMs));
        else if (a == "--read") {
            ok = needs(v != nullptr) && (readMode = v, true);
            // Any other mode is a usage error, caught by the check after the chain.
            ok = ok && (readMode == "body" || readMode == "lines" || readMode == "line" || readMode == "none");
        } else if (a == "-o")
            ok = needs(v) && (output = v, true);
        else if (a == "--data")
            ok = needs(v) && (dataFile = v, true);
        else if (a == "--no-crlf")
            crlf = false;
        else if (a == "--auth")
            ok = needs(v) && (authUser = v, true);
        else if (a == "-v")
            verbose = true;
        else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (!a.empty() && a[0] == '-')
            return Usage("unknown option " + a);
        else
            words.push_back(a);
        if (!ok)
            return Usage("bad or missing value for " + a);
    }
    // Port 0 passes ToInt and is accepted here; only a missing -p is refused.
    if (port < 0)
        return Usage("-p PORT is required");
    if (words.empty())
        return Usage("no command given");

    std::string command = words[0];
    for (std::size_t i = 1; i < words.size(); ++i)
        command += " " + words[i];
    // Only the first four characters are compared, so the match is case-sensitive: "GETFILE"
    // counts as GETF and "getf" reads lines.
    const std::string verb = words[0].substr(0, 4);
    if (readMode.empty())
        readMode = (verb == "GETF" || verb == "GETD") ? "body" : verb == "QUIT" ? "none" : "lines";

    std::string data;
    // The file is read whole, in binary, before connecting. An empty file leaves `data` empty,
    // which behaves as if --data had not been given.
    if (!dataFile.empty()) {
        std::ifstream in(dataFile, std::ios::binary);
        if (!in)
            return Usage("cannot read " + dataFile);
        std::ostringstream s;
        s << in.rdbuf();
        data = s.str();
    }

    CtslAccess access(host, static_cast<std::uint16_t>(port), options);
    if (!authUser.empty()) {
        std::string password;
        // The environment variable wins; otherwise one line of stdin is used, without its newline.
        if (const char* env = std::getenv("TSL_PASSWORD"))
            password = env;
        else
            std::getline(std::cin, password);
        int rc = access.Authenticate(authUser, password);
        // Result 1 is a refused login, which exits with 3 like a refused command; any other
        // nonzero result is a failure.
        if (rc == 1) {
            std::cerr << "tslcmd: login refused: " << access.GetReplyLine() << "\n";
            return 3;
        }
        if (rc != 0)
            return Failure(access, "login");
    }
    if (access.SendCommand(crlf ? command + "\r\n" : command) != 0)
        return Failure(access, "sending");
    // Printed only after the command has been sent.
    if (verbose) {
        std::cerr << "server " << access.GetServerName() << " " << access.GetServerVersion() << ", greeting number "
                  << access.GetGreetingNumber() << ", database time " << access.GetDatabaseTime()
                  << (access.IsScrambled() ? ", scrambled\n" : ", not scrambled\n");
    }

    // Returns at once without waiting for any reply.
    if (readMode == "none")
        return 0;
    // Data to send forces single-line reading whatever --read said, because only a reply of
    // exactly 300 lets the data be sent.
    if (readMode == "line" || !data.empty()) {
        int code = access.Receive4();
        if (code < 0)
            return Failure(access, "reading the reply");
        std::cout << access.GetReplyLine() << "\n";
        if (code == 300 && !data.empty()) {
            if (access.SendBytes(data.data(), data.size()) != 0)
                return Failure(access, "sending the data");
            code = access.Receive4();
            if (code < 0)
                return Failure(access, "reading the reply");
            std::cout << access.GetReplyLine() << "\n";
        }
        // Without a 300 reply, the data is never sent and the first reply's code decides the exit.
        return ByCode(code);
    }
    if (readMode == "lines")
        return ReadLines(access);
    // A counted body.
    if (!output.empty()) {
        // The reply line is printed even on failure. An error text of "Response" means the server
        // answered with a refusal, giving 3 instead of 1.
        int rc = access.ReceiveFile(output);
        std::cout << StripLineEnd(access.GetReplyLine()) << "\n";
        return rc == 0 ? 0 : (rc == 1 && access.GetErrorText() == "Response" ? 3 : Failure(access, "receiving"));
    }
    // Null on failure; the same "Response" test as above tells a refusal from a transfer failure.
    const char* body = access.Receive5();
    std::cout << StripLineEnd(access.GetReplyLine()) << "\n";
    if (!body)
        return access.GetErrorText() == "Response" ? 3 : Failure(access, "receiving");
    // Written with write and the stated length, so a body with zero bytes is copied whole.
    std::cout.write(body, access.GetBodyLength());
    std::cout.flush();
    return 0;
}
