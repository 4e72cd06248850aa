/*
 * Runs the console: RunConsole parses the arguments, handles Help, PasswordFile, the log and Crash
 * in that order, then hands the one ConsoleLogger to MoveJobs. MoveJobs asks the central server
 * for the router's address and connects a CtslDatabase to it. It loads the listing once, finds the
 * source and destination queues in it, and sends a MOVE per job, plus a SETJ when DstState is
 * given. CConsoleRouterLog and CConsoleRouterOwner pass the router client's entries and events to
 * the same logger. Each early failure returns its own exit code after RunFailed has reported it.
 */
#include "tslRouterCtl/ConsoleRun.h"

#include "tslRouterClient/AccessNameSource.h"
#include "tslRouterClient/NameCache.h"
#include "tslRouterClient/RouterDocument.h"
#include "tslRouterClient/RouterProtocol.h"

#include "tslCommon/ProcessUtils.h"
#include "tslCommon/SecretInput.h"
#include "tslCommon/ZELException.h"

#include "platform/format.h"
#include "platform/machine.h"
#include "platform/net.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace console {

using namespace router;

namespace {

constexpr const char* kLogPattern = "tslRouterCtl-%Y-%m-%d.log";
constexpr const char* kLevelMarks = " ;#-   ";
constexpr std::int32_t kEncodingUnicode = 3; // the platform's own Unicode text (UTF-8)
constexpr std::int32_t kSizeCheckLines = 100;

// The router client's entries (its reader's) in the console's log and in the crash log.
class CConsoleRouterLog final : public IRouterLog {
public:
    CConsoleRouterLog(ConsoleLogger& log, tsl::INT_PTR crashLog) : log_(log), crashLog_(crashLog) {}
    // The reader's start, end and lines: the crash log's alone.
    void WriteCrashLog(int level, std::string_view text) override
    {
        // The crash log knows only two levels here: 1 for errors and 4 for everything else.
        tsl::BT_AppLogEntry(crashLog_, level <= 1 ? 1 : 4, std::string(text).c_str());
    }
    void Write(int level, std::string_view text) override
    {
        const std::string line(text);
        // Every line goes to the crash log first. Level 3, for example, gives a crash-log entry of
        // level 4 and a Debug line.
        tsl::BT_AppLogEntry(crashLog_, level <= 1 ? 1 : 4, line.c_str());
        if (level <= 1) {
            log_.Error("%s", line);
        } else if (level == 2) {
            log_.Warning("%s", line);
        } else {
            log_.Debug("%s", line);
        }
    }

private:
    ConsoleLogger& log_;
    tsl::INT_PTR crashLog_;
};

// Router events are only logged: the console's model is not changed after the listing.
class CConsoleRouterOwner final : public IRouterOwner {
public:
    explicit CConsoleRouterOwner(ConsoleLogger& log) : log_(log) {}
    // The reader has put the line into the crash log already.
    void PostRouterEvent(std::string line) override
    {
        // Trailing line ends are removed so that "SETJ PRT/P1/12 R\r\n" is logged as "Event: SETJ
        // PRT/P1/12 R".
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        log_.Debug("Event: %s", line);
    }
    void PostBatchProgress(int, long) override {}
    // A console never waits for a person: the notice goes to the log and to stderr.
    void ServerUnreachable() override
    {
        log_.Error("Error ask");
        std::fputs("tslRouterCtl: Error ask (the tessaline server could not be asked for the router name)\n", stderr);
    }

private:
    ConsoleLogger& log_;
};

std::optional<std::uint16_t> PortNumber(long long value)
{
    // Port 0 and anything above 65535, including a negative option value, give no port.
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The failure that ends the run: its line in the log, and the same text on stderr whatever
// the log level, so that a run without a log does not end without a word. No text here
// carries the password.
template <class... A>
void RunFailed(ConsoleLogger& log, const char* format, const A&... args)
{
    const std::string text = tsl::Format(format, args...);
    log.Error("%s", text);
    std::fprintf(stderr, "tslRouterCtl: %s\n", text.c_str());
    std::fflush(stderr);
}

// Sends one job command; a failure, which ends the run, is reported with its result and text.
int SendJobCommand(CtslDatabase& db, ConsoleLogger& log, const std::optional<std::string>& command,
                   const std::string& shown)
{
    // When no command could be built, the result is -1. The caller's shown text then names the
    // command in the report, since there is no command text to show.
    const int rc = command ? db.SendCommand(*command) : -1;
    if (rc != 0)
        RunFailed(log, "Error %d for command '%s'", rc, command ? WithoutLineEnd(*command) : shown);
    return rc;
}

const CtslDevice* FindListed(const CtslItem& item, const std::string& path)
{
    // The first match in depth-first order wins. A child that is a device is compared and not
    // searched further.
    for (const auto& child : item.Children()) {
        if (const auto* device = dynamic_cast<const CtslDevice*>(child.get())) {
            // listedPath is compared exactly, so "PRT/P1" and "PRT/P1/" are different queues.
            if (device->listedPath == path)
                return device;
        } else if (const auto* sub = dynamic_cast<const CtslItem*>(child.get())) {
            if (const CtslDevice* found = FindListed(*sub, path))
                return found;
        }
    }
    return nullptr;
}

// The queue whose path is exactly the one the listing gave (a trailing "/" included), when it
// begins "PRT" (printers) or "GWY" (gateways).
const CtslDevice* FindPrinter(const CtslRouterModel& model, const std::string& path)
{
    // rfind with position 0 tests only the prefix: "PRT/P1" passes, while "ROT/RT01" gives nullptr
    // at once.
    if (path.rfind("PRT", 0) != 0 && path.rfind("GWY", 0) != 0)
        return nullptr;
    for (const auto& container : model.Containers())
        if (const CtslDevice* found = FindListed(*container, path))
            return found;
    return nullptr;
}

void SetUpLog(const CConsoleOptions& options, const std::vector<std::string>& arguments, const ConsoleEnvironment& env,
              ConsoleLogger& log)
{
    using O = CConsoleOptions;
    if (env.clock)
        log.SetClock(env.clock);
    log.SetPath(options.Text(O::LogPath));
    log.SetFileName(kLogPattern);
    log.SetEncoding(kEncodingUnicode);
    const std::int32_t level = options.Number(O::LogLevel);
    // LogLevel 2, 3 or 4 sets the logger's level to 5; any other value, including 1, sets it to 2.
    log.SetLevel(level >= 2 && level <= 4 ? 5 : 2);
    // The value is widened before multiplying, so a large LogSize in KB cannot overflow 32 bits.
    log.SetMaxSize(std::int64_t(options.Number(O::LogSize)) * 1024);
    log.SetCheckInterval(kSizeCheckLines);
    log.SetLevelMarks(kLevelMarks);

    log.AddHeader("tslRouterCtl %d.%d.%d.%d started", env.version[0], env.version[1], env.version[2], env.version[3]);
    if (IsWow64(env.os))
        log.AddHeader("Running on WOW64");
    std::string os;
    GetOsVersionText(env.os, os);
    log.AddHeader("%s", os);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        log.AddHeader("ARG%02d: %s", int(i + 1), MaskedArgument(arguments[i]));
    log.Open();
}

} // namespace

ConsoleEnvironment ConsoleEnvironment::ForProgram(const std::string& programPath, tsl::INT_PTR crashLog)
{
    ConsoleEnvironment env;
    ZEL::VersionInfo info;
    // When the version cannot be read, the version keeps the structure's default.
    if (ZEL::GetVersionInfo(programPath, info) == 0)
        for (int i = 0; i < 4; ++i)
            env.version[i] = info.FileVersion[i];
    env.tempFolder = tsl::TempFolder().string();
    env.os = ReadLinuxOsFacts();
    env.crashLog = crashLog;
    // Crash raises SIGSEGV so that a forced crash goes through the same path as a real one.
    env.crash = [] { std::raise(SIGSEGV); };
    return env;
}

int MoveJobs(const CConsoleOptions& options, ConsoleLogger& log, const ConsoleEnvironment& env)
{
    using O = CConsoleOptions;
    log.Debug("Process start");
    tsl::net::IgnoreSigpipe();

    const std::string& serverName = options.Text(O::ServerName);
    const std::int32_t serverPortNumber = options.Number(O::ServerPort);
    const auto serverPort = PortNumber(serverPortNumber);

    log.Debug("Ask server");
    RouterAddress router;
    {
        const std::string& routerId = options.Text(O::RouterId);
        std::unique_ptr<ZEL::CtslAccess> server;
        // An unusable port leaves server empty, and the run fails as ServerUnreachable without
        // contacting anyone.
        if (serverPort)
            server = std::make_unique<ZEL::CtslAccess>(serverName, *serverPort, env.access);
        RouterDocumentFailure failure;
        const auto got = server ? FetchRouterAddress(*server, routerId, true, router, &failure,
                                                     [&log] { log.Debug("Write tmp xml file"); })
                                : RouterDocumentResult::ServerUnreachable;
        switch (got) {
        case RouterDocumentResult::Ok: break;
        case RouterDocumentResult::BadRouterId:
            RunFailed(log, "No router given (RouterId): '%s'", routerId);
            return kExitFailed;
        case RouterDocumentResult::ServerUnreachable:
            RunFailed(log, "No access to tessaline\u00AE-server '%s:%d'", serverName, serverPortNumber);
            return kExitFailed;
        case RouterDocumentResult::NoFile:
            RunFailed(log, "Can't get/create temporary file: %s", failure.text);
            return kExitFailed;
        // An unreadable document is only logged here. The check below then ends the run with the
        // router information message.
        case RouterDocumentResult::Unreadable: log.Error("%s", failure.text); break;
        }
        log.Debug("Get ROT info");
        // Ok alone is not enough: an address with an empty host or port 0 also ends the run.
        if (got != RouterDocumentResult::Ok || router.host.empty() || router.port == 0) {
            RunFailed(log, "Can't read router information from %s", "/ROT/" + routerId + ".XML");
            return kExitFailed;
        }
    }

    CConsoleRouterLog routerLog(log, env.crashLog);
    CConsoleRouterOwner owner(log);
    // The central server also gives the router's name and the display names (in German).
    CAccessNameSource nameSource(serverName, *serverPort, env.access);
    CNameCache names(nameSource, NameCacheStyle::Console());
    RouterClientOptions clientOptions =
        RouterClientOptions::Console(env.version[0], env.version[1], env.version[2], env.version[3]);
    clientOptions.timings = env.router;
    CtslDatabase db(std::move(clientOptions), &routerLog, &owner, &nameSource, &names);

    log.Debug("Connect to router %s:%d", router.host, int(router.port));
    // Only a negative result counts as a failed connection; GetLastError supplies the second
    // number in the report.
    if (int rc = db.Connect(router.host, router.port, options.Text(O::User), options.Text(O::Password)); rc < 0) {
        RunFailed(log, "Error %d connecting to tslRouter. Parameter %d", rc, db.GetLastError());
        return kExitFailed;
    }
    log.Debug("Connected to %s %s", db.GetGreeting()[1], db.GetGreeting()[2]);

    log.Debug("Update database");
    if (int rc = db.Load(); rc != 0) {
        RunFailed(log, "Error %d reading from tslRouter. Parameter %d", rc, db.GetLastError());
        return kExitFailed;
    }

    const std::string& srcId = options.Text(O::SrcObjId);
    const std::string& dstId = options.Text(O::DstObjId);
    log.Debug("Search printer %s", srcId);
    const CtslDevice* source = FindPrinter(db, srcId);
    if (!source) {
        RunFailed(log, "Object \"%s\" not found", srcId);
        return kExitNoSource;
    }
    log.Debug("Search printer %s", dstId);
    const CtslDevice* target = FindPrinter(db, dstId);
    if (!target) {
        RunFailed(log, "Object \"%s\" not found", dstId);
        return kExitNoDestination;
    }

    log.Debug("Loop over all printer jobs");
    const std::string& srcState = options.Text(O::SrcState);
    const std::string& dstState = options.Text(O::DstState);
    // Commands use the object paths of the devices found, not the option text that located them.
    const std::string sourcePath = ObjectPath(*source);
    const std::string targetPath = ObjectPath(*target);
    std::int32_t remaining = options.Number(O::MaxCount);
    // The console owner only logs events, so the model stays as listed. JobAt(i) keeps walking the
    // source's jobs as loaded even after earlier ones have been moved.
    for (std::size_t i = 0; i < source->JobCount() && remaining > 0; ++i) {
        const CtslJob* job = source->JobAt(i);
        // Entries that are not jobs are skipped without using up MaxCount.
        if (!job || job->type != kTypeJob)
            continue;
        // Only the first character of SrcState is used, and it may appear anywhere in the job's
        // state: "H" matches "HS".
        if (!srcState.empty() && job->state.find(srcState[0]) == std::string::npos) {
            log.Debug("Job '%s, %s' not in requested state, skipped", job->name, job->printedName);
            continue;
        }
        // The console's job keeps the display path of the process object alone: without one
        // it shows nothing there, not the process text.
        log.Info("Move job %s (%s, %s)", job->name, job->printedName,
                 job->processId.empty() ? std::string() : job->process);
        // The count drops before the command is sent, so MaxCount limits attempted moves,
        // including the one that fails.
        --remaining;
        if (SendJobCommand(db, log, MakeMoveToDevice(sourcePath, job->name, targetPath),
                           "MOVE AO " + sourcePath + "/" + job->name + " " + targetPath) != 0)
            return kExitMoveRefused;
        // SETJ names the destination queue, where the job is after the MOVE. A refused SETJ ends
        // the run with its own exit code.
        if (!dstState.empty() && SendJobCommand(db, log, MakeSetJob(targetPath, job->name, dstState),
                                                "SETJ " + targetPath + "/" + job->name + " " + dstState) != 0)
            return kExitStateRefused;
    }
    std::this_thread::sleep_for(env.finalWait);
    return kExitDone;
}

int RunConsole(const std::vector<std::string>& arguments, ConsoleEnvironment& env)
{
    using O = CConsoleOptions;
    CConsoleOptions options(env.tempFolder);
    // A run without arguments prints the usage and fails; it never moves jobs with the defaults
    // alone.
    if (arguments.empty()) {
        options.PrintUsage();
        return kExitFailed;
    }
    for (const std::string& argument : arguments) {
        if (int rc = options.ParseOption(argument); rc != kOptionAccepted) {
            // The name only: a refused argument may hold a password, misspelt or not.
            const std::string shown(
                std::string_view(argument).substr(0, std::min<std::size_t>(argument.find('='), 40)));
            std::fprintf(stderr, "tslRouterCtl: argument not accepted (%s): %s\n", O::ResultText(rc), shown.c_str());
            options.PrintUsage();
            return kExitFailed;
        }
    }
    // Help is checked only after every argument has been accepted, and it ends the run with the
    // failure code.
    if (options.Given(O::Help)) {
        options.PrintUsage();
        return kExitFailed;
    }
    if (options.Given(O::PasswordFile)) {
        if (options.Given(O::Password)) {
            std::fputs("tslRouterCtl: Password and PasswordFile exclude each other\n", stderr);
            options.PrintUsage();
            return kExitFailed;
        }
        std::string password, error;
        // The limit is Password's storage minus its terminating zero, 49 characters, which SetText
        // then accepts.
        if (!ZEL::ReadSecret(options.Text(O::PasswordFile), options[O::Password].size - 1, password, error,
                             "Password: ") ||
            !options.SetText(O::Password, std::move(password))) {
            std::fprintf(stderr, "tslRouterCtl: the password cannot be read: %s\n", error.c_str());
            return kExitFailed;
        }
    }

    ConsoleLogger log(ZEL::LoggerVariant::Console);
    log.Guard().SetEventSource("tslRouterCtl");
    // The close may fail too; that costs its report, never the exit code.
    const auto closeLog = [&log] { log.Guard()([&log] { log.Unguarded().CloseFile(); }); };
    // Without LogLevel the log is never opened, so RunFailed's stderr line is the only report of a
    // failure.
    if (options.Given(O::LogLevel)) {
        try {
            SetUpLog(options, arguments, env, log);
        } catch (const ZEL::ZELException& e) {
            std::fprintf(stderr, "tslRouterCtl: the log cannot be opened: %s\n", e.what());
            return kExitFailed;
        }
    }

    // The reason is logged and the log closed before crashing, so the line is on file. The return
    // is reached only if env.crash returns or is unset.
    if (options.Given(O::Crash)) {
        RunFailed(log, "User forced program crash");
        closeLog();
        if (env.crash)
            env.crash();
        return kExitFailed;
    }

    const int result = MoveJobs(options, log, env);
    log.Debug("Exit(%d)", result);
    closeLog();
    return result;
}

} // namespace console
