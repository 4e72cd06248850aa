/*
 * Runs the tsl4sapServer link from the command line. programMain hides a PIN argument and calls
 * run, which either prints the usage or checks the eight arguments, opens the file log, builds the
 * Settings and the listening Server, and then hands control to serve. serve loops on
 * acceptConnection, pausing longer after each failed accept, until the server stops; it then waits
 * for the connection threads to end and answers the shutdown requester. SIGTERM and SIGINT reach
 * the server through the atomic g_server, and g_stopSignalled covers a signal that arrives before
 * the server exists.
 */
#include "sapLink/App.h"

#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "sapLink/SapFileLog.h"
#include "tslCommon/SecretInput.h"
#include "tslCommon/ZELException.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sap {

std::string usageText()
{
    return "usage: (1) tsl4sapServer.exe RouterIp RouterPort XmlInterfaceIp XmlInterfacePort" + std::string(29, ' ') +
           "UserId Pin ListenPort LogMode\n" + std::string(13, ' ') + "Used to start the Server\n" +
           std::string(7, ' ') + "(2) tsl4sapServer.exe -?\n" + std::string(13, ' ') + "Displays this help\n" +
           std::string(7, ' ') + "(3) tsl4sapServer.exe -v\n" + std::string(13, ' ') + "Displays the programs version";
}

std::string versionText(int major, int minor, int build, int revision)
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    // The revision picks the form: 85 gives "Alpha 85", 1002 gives "Beta 2" (revision minus 1000),
    // and 2005 stays dotted as "3.4.0.2005".
    if (revision < 1000)
        return text + " Alpha " + std::to_string(revision);
    if (revision < 2000)
        return text + " Beta " + std::to_string(revision - 1000);
    return text + "." + std::to_string(revision);
}

std::string versionTextOf(const std::filesystem::path& file)
{
    tsl::DWORD size = tsl::GetFileVersionInfoSize(file, nullptr);
    // A size of zero means the file has no version resource or it cannot be read, so the result is
    // empty.
    if (size == 0)
        return {};
    std::vector<unsigned char> block(size);
    const void* fixed = nullptr;
    tsl::UINT length = 0;
    if (!tsl::GetFileVersionInfo(file, size, block.data(), nullptr) ||
        !tsl::VerQueryValue(block.data(), "\\", &fixed, &length) || length < sizeof(tsl::VS_FIXEDFILEINFO))
        return {};
    const auto* info = static_cast<const tsl::VS_FIXEDFILEINFO*>(fixed);
    // Each 32-bit word carries two 16-bit parts, high half first: dwFileVersionMS 0x00030004 gives
    // major 3 and minor 4.
    return versionText(static_cast<std::int16_t>(info->dwFileVersionMS >> 16),
                       static_cast<std::int16_t>(info->dwFileVersionMS & 0xFFFF),
                       static_cast<std::int16_t>(info->dwFileVersionLS >> 16),
                       static_cast<std::int16_t>(info->dwFileVersionLS & 0xFFFF));
}

std::string versionText()
{
    return versionTextOf("/proc/self/exe");
}

bool parsePort(const std::string& text, int& port)
{
    // At most five digits keeps std::stoi from overflowing; signs, blanks and empty text are
    // refused.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // port is written before the range check, so "70000" leaves 70000 in it and the call returns
    // false.
    port = std::stoi(text);
    return port <= 65535;
}

std::optional<std::uint32_t> readDeletesJobsValue()
{
    tsl::RegKey key;
    // A missing key and a missing or unreadable value both give no value, which deletesJobsFrom
    // counts as true.
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kRouterParametersKey, tsl::KEY_READ) != tsl::ERROR_SUCCESS)
        return std::nullopt;
    tsl::DWORD value = 0;
    if (key.GetDword("BC-XOM-DeletesJobs", value) != tsl::ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool deletesJobsFrom(std::optional<std::uint32_t> value)
{
    return !value || *value == 1;
}

void serve(LinkContext& ctx, Server& server, const ServeTimes& times, const CrashLogCalls& crash)
{
    SapLog& log = *ctx.log;
    int failures = 0;
    while (server.running()) {
        server.acceptConnection(times.acceptWaitMs);
        // An error code of 1 or more marks a failed accept; it is cleared so that the next round
        // does not count it again.
        if (server.errorCode >= 1) {
            log.error("Error accepting: %s [%d]", server.errorText, server.errorCode);
            server.errorCode = 0;
            server.errorText.clear();
            // Each failure in a row adds one step to the pause: with the defaults the third
            // failure gives 1500 ms, and from the sixtieth on the pause stays at the 30000 ms cap.
            ++failures;
            // Bounded, so that a burst of failures does not leave the link deaf for minutes.
            long long pause = std::min<long long>(1LL * times.backoffStepMs * failures, times.backoffCapMs);
            if (times.onBackoff)
                times.onBackoff(static_cast<int>(pause));
            server.sleepUnlessStopped(static_cast<int>(pause));
        } else {
            failures = 0;
        }
    }
    // Polls until no connection thread is running, because the handlers use ctx and the log, which
    // must outlive them.
    for (int n; (n = server.activeThreads()) > 0;) {
        log.info("%d Threads need to finish before shutdown", n);
        std::this_thread::sleep_for(std::chrono::milliseconds(times.drainPollMs));
    }
    server.reapThreads();

    // shutdownServer
    log.info("main(): Shutdown, WSACleanup(), BT_CloseLogFile()");
    // The connection that sent "shutdown" gets its answer "1" only now, after every other
    // connection thread has ended.
    if (auto requester = server.takeShutdownRequester()) {
        requester->sendRaw("1");
        requester->close();
    }
    if (crash.entry)
        crash.entry(-1, 4, L"Leaving main() function");
    if (crash.close)
        crash.close(-1, 0);
    log.info("main(): exit(0)");
}

namespace {

// These are atomics because the signal handler reads and writes them at any moment.
std::atomic<Server*> g_server{nullptr};
std::atomic<bool> g_stopSignalled{false};

extern "C" void onStopSignal(int)
{
    // The flag is set first, so that run can still stop a server that it stores after this signal.
    g_stopSignalled.store(true);
    if (Server* s = g_server.load())
        s->stop();
}

void installStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int run(std::vector<std::string> args, const ProgramHooks& hooks)
{
    installStopSignals();
    // One argument of any kind, "-v" too, asks for the usage: shown before the log is set up,
    // so that a log folder that cannot be made does not hide it.
    const bool usage = args.size() < 3 || args[1] == "-h" || args[1] == "-?";
    if (usage) {
        std::fputs(usageText().c_str(), stdout);
        std::fflush(stdout);
    }
    // setupLog
    std::filesystem::path folder = tsl::PublicDocumentsFolder() / "Zelvant Datentechnik" / "tessaline" / "Logs";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    SapFileLog log(folder);

    log.addHeader("===== tsl4sapServer.exe " + versionText());
    log.addHeader("===== tessaline SAP output link (BC-XOM)");
    // The array is indexed by argument position minus one; the user id and the PIN have no name
    // and are skipped.
    static const char* const kNames[] = {"RouterIp", "RouterPort", "XML IP", "XML Port",
                                         nullptr,    nullptr,      "Port",   "Logmode"};
    for (std::size_t i = 1; i <= 8 && i < args.size(); ++i)
        if (kNames[i - 1]) // the user id and the PIN are never logged
            log.addHeader(tsl::Format("%s = %s", kNames[i - 1], args[i]));
    log.addHeader(std::string(42, '-'));
    if (usage) {
        // The header still records the run (and the version) where the log can be written.
        try {
            log.open();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tsl4sapServer: %s\n", e.what());
        }
        return 0;
    }
    // Throws when the log cannot be opened; programMain reports this on stderr and returns -1.
    log.open();

    LinkContext ctx;
    ctx.log = &log;
    // This is read before the argument count is checked, so the setting is logged even for a run
    // that ends at once; an empty hook counts as absent, which means true.
    ctx.settings.deletesJobs = deletesJobsFrom(hooks.readDeletesJobs ? hooks.readDeletesJobs() : std::nullopt);
    log.info("deletesJobs = %s", ctx.settings.deletesJobs ? "true" : "false");

    // Eight arguments after the program name are needed, so a run with two to seven arguments ends
    // here.
    if (args.size() < 9) {
        log.error("Started with invalid arguments. See \"tsl4sapServer.exe -?\"");
        return -1;
    }
    tsl::net::IgnoreSigpipe();

    Settings& s = ctx.settings;
    s.routerIp = args[1];
    s.routerPort = args[2];
    s.xml.host = args[3];
    s.xml.userId = args[5];
    s.xml.pin = args[6];
    // The --pin-file= form replaces the argument text taken above with the PIN read from the named
    // file, at most kMaxPinLength long.
    if (std::string_view(args[6]).starts_with(kPinFileArgument)) {
        std::string error;
        if (!ZEL::ReadSecret(args[6].substr(kPinFileArgument.size()), kMaxPinLength, s.xml.pin, error, "PIN: ")) {
            log.error("The PIN cannot be read: %s", error);
            return -1;
        }
    }
    s.logMode = args[8];
    if (!parsePort(args[4], s.xml.port)) {
        log.error("Invalid XmlInterfacePort '%s': a port number from 0 to 65535 is expected", args[4]);
        return -1;
    }
    if (!parsePort(args[7], s.listenPort)) {
        log.error("Invalid ListenPort '%s': a port number from 0 to 65535 is expected", args[7]);
        return -1;
    }
    ctx.dataLog = folder / "tsl4sap_data.log";

    Server server(s.listenPort, ";", log);
    if (server.errorCode >= 1) {
        log.error("Error opening socket: %s [%d]", server.errorText, server.errorCode);
        return -1;
    }
    ctx.server = &server;
    // Storing the server before checking the flag means a later signal stops it directly, while an
    // earlier signal is caught by the flag.
    g_server.store(&server);
    if (g_stopSignalled.load()) // a stop signal before the server existed
        server.stop();
    log.info("Server started");
    log.info("Listening on port %d", server.localPort());
    // The server catches what a connection thread throws (the log included).
    server.setHandler([&ctx](const std::shared_ptr<Connection>& c) { handleConnection(ctx, c); });
    serve(ctx, server, hooks.times, hooks.crash);
    // Cleared before the server goes out of scope, so a late signal finds no server to stop.
    g_server.store(nullptr);
    ctx.dataLogWriter->finish(); // the last job is in the file before the process ends
    return 0;
}

} // namespace

int programMain(int argc, char** argv, const ProgramHooks& hooks)
{
    // SIGHUP reopens the log (logrotate): taken on a thread of its own, before any other starts.
    ZEL::CLogger::ReopenOnHangup();
    // The arguments are copied before the PIN's text is hidden in argv, so run still gets the real
    // argument.
    std::vector<std::string> args(argv, argv + argc);
    // The PIN leaves the process list as soon as it is read, its length with it.
    if (argc > 6 && !std::string_view(argv[6]).starts_with(kPinFileArgument))
        ZEL::HideArgumentText(argc, argv, 6);
    try {
        return run(std::move(args), hooks);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tsl4sapServer: %s\n", e.what());
        return -1;
    }
}

} // namespace sap
