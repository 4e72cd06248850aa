/*
 * Runs the proxy as a system service. OnInit reads the registry settings, opens the main log and
 * checks that the cache folder can be used. Run loads the stored object block and tries the
 * central server with growing pauses until it answers, or until a valid block allows an offline
 * start. Online, it fetches the proxy object to learn the listening port, then starts the listener
 * and, when configured, the statistics and update workers, and waits on the stop event. OnStop and
 * OnShutdown set that event; Run then stops the workers, waits for them while reporting
 * checkpoints, saves the block, and joins or detaches the threads.
 */
#include "tslProxySRV/CtslService.h"

#include "platform/filetime.h"
#include "platform/net.h"
#include "platform/syscalls.h"
#include "platform/winerror.h"
#include "tslCommon/InstIO.h"
#include "tslCommon/Paths.h"
#include "tslCommon/TSLError.h"
#include "tslCommon/ZELException.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/FileCache.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxyRun.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"
#include "tslProxySRV/SnmpStatistics.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <libxml/parser.h>
#include <libxml/xmlversion.h>
#include <unistd.h>

using namespace tsl;
using namespace ZEL;

namespace proxy {

namespace {

// Maps the configured level 0..4 to 2..6; any larger value gives 5. For example, 3 gives 5, 4
// gives 6 and 7 gives 5. DWORD is unsigned, so no value falls below 0.
int StartLevel(DWORD configured)
{
    return configured <= 4 ? static_cast<int>(configured) + 2 : 5;
}

// Seconds since the epoch from the system clock, used for the block's fetchTime.
std::int64_t UnixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A number from 1 to 65535 and nothing else, or 0.
int PortNumber(const std::string& text)
{
    // Empty text or more than five characters is rejected before parsing. With at most five
    // digits, v stays at or below 99999, so it cannot overflow. For example, "8080" gives 8080,
    // while "0", "70000" and "+80" each give 0.
    if (text.empty() || text.size() > 5)
        return 0;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= 65535 ? v : 0;
}

} // namespace

// The frame gets the four version parts of the program identity; SetMainLog makes the frame write
// to the same main log as the proxy.
CtslService::CtslService()
    : CNTService(kProxyServiceName, "tessaline Proxy Server", Program().version[0], Program().version[1],
                 Program().version[2], Program().version[3])
{
    SetMainLog(MainLog());
}

CtslService::~CtslService()
{
    // Workers that outlived the shutdown touch only process-wide state that is never destroyed.
    for (Worker* w : {&listener_, &statistics_, &update_})
        if (w->thread.joinable())
            w->thread.detach();
}

// ---- start-up ----

BOOL CtslService::OnInit()
{
    // Run sets this flag to 1 when it stops, so a new start must clear it before anything reads
    // it.
    ServiceStopFlag() = 0;
    // Checks that the linked libxml2 is compatible with the version the code needs; with blanks
    // off, ignorable whitespace is dropped from parsed documents.
    xmlCheckVersion(20708);
    xmlKeepBlanksDefault(0);

    ProxySettings& s = Settings();
    // Every failure returns through StartFailed, which returns 0 so that the start fails.
    if (LONG rc = ReadProxySettings(s); rc != ERROR_SUCCESS)
        return StartFailed(tsl::Format("The registry key HKEY_LOCAL_MACHINE\\%s can't be opened: error %s",
                                       std::string(kProxyParametersKey),
                                       tsl::ErrorCodeText(static_cast<tsl::DWORD>(rc))));
    if (s.LogPath.empty())
        return StartFailed(tsl::Format("No log folder: the value LogPath is missing or empty in HKEY_LOCAL_MACHINE\\%s",
                                       std::string(kProxyParametersKey)));
    // A folder that already exists counts as success.
    if (std::uint32_t rc = CreateDirectories(s.LogPath); rc != 0 && rc != ERROR_ALREADY_EXISTS)
        return StartFailed(
            tsl::Format("The log folder '%s' can't be created: error %s", s.LogPath, tsl::ErrorCodeText(rc)));

    auto& log = MainLog();
    log.SetPath(s.LogPath);
    ApplyLogFileFormat(log.Unguarded(), s.LogFormat, "tslProxy", s.LogName); // pattern, encoding, time base
    // Uses the same mapping as StartLevel, so a configured 2 starts the log at level 4.
    log.SetLevel(StartLevel(s.LogLevel));
    // LogSize is in KiB and the log takes bytes: 100 gives 102400.
    log.SetMaxSize(static_cast<std::int64_t>(s.LogSize) * 1024);
    log.SetCheckInterval(100);
    // One character per level, prefixed to each line; the legend header below spells out their
    // meaning.
    log.SetLevelMarks(" ;#=. !");
    log.SetChangeCommand(s.LogCmd);
    log.SetMakeFolder(true);      // made above; made again when it is lost while running
    log.SetEcho(m_bIsDebug != 0); // a console run shows its log on stderr
    const ProgramIdentity& me = Program();
    log.AddHeader("=========== %s - V%d.%d.%d (build %d A) loglevel=%d", me.name, me.version[0], me.version[1],
                  me.version[2], me.version[3], static_cast<int>(s.LogLevel));
    log.AddHeader("Copyright (c) Zelvant Datentechnik. All rights reserved.");
    log.AddHeader(" ");
    log.AddHeader("Loglevel Mark: ';'=Header, '#'=Error, '='=Warning, '.'=Info, ' '=Debug, '!'=Other");
    log.AddHeader(std::string(89, '-'));
    log.AddHeader("Proxy object id: '%s'", s.ObjID);
    log.AddHeader("Proxy object name: '%s'", s.ObjName);
    // The folder actually used: a relative or empty CachePath is taken against the data folder.
    // A value too long to use stops the start below; the header names it, not the default.
    const std::string cache = ResolveCachePath();
    log.AddHeader("Cache path: '%s'", s.CachePathTooLong.empty() ? cache : s.CachePathTooLong);
    try {
        log.Open();
    } catch (const ZEL::ZELException& e) {
        // Without its log the service would run blind: it does not start.
        return StartFailed(tsl::Format("The log can't be opened in '%s': %s", s.LogPath, std::string(e.what())));
    }
    // A cache that cannot be used would make every request look like a fault of the server.
    std::string cacheProblem =
        s.CachePathTooLong.empty()
            ? PrepareCacheFolder(cache)
            : tsl::Format("the value CachePath is longer than %d characters", static_cast<int>(kPathLimit - 1));
    // An empty text means the cache is usable. Here the log is already open, so the reason goes
    // both to the log and to the event log.
    if (!cacheProblem.empty()) {
        const std::string named = s.CachePathTooLong.empty() ? cache : s.CachePathTooLong;
        const std::string text = tsl::Format("The cache folder '%s' can't be used: %s", named, cacheProblem);
        log.Error("%s", text);
        return StartFailed(text);
    }

    log.Info("SERVICE: OnInit");
    // A write to a socket the peer has closed then returns an error instead of ending the process
    // with SIGPIPE.
    tsl::net::IgnoreSigpipe();
    return 1;
}

// Always returns 0, so OnInit can write `return StartFailed(...)`.
BOOL CtslService::StartFailed(const std::string& reason)
{
    // No log is open: the event log carries the reason (before the frame's own "failed"
    // entry), and a console run shows it.
    LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_INFO, reason.c_str());
    if (m_bIsDebug)
        std::fprintf(stderr, "%s: %s\n", m_szServiceName, reason.c_str());
    return 0;
}

// ---- controls ----

void CtslService::OnStop()
{
    MainLog().Info("SERVICE: Stop");
    // Clearing the running flag and setting the stop event ends Run's main loop and any
    // ConnectPause under way.
    m_bIsRunning = 0;
    m_hStopEvent.Set();
}

void CtslService::OnShutdown()
{
    MainLog().Info("SERVICE: Shutdown");
    // A system shutdown stops the proxy the same way OnStop does.
    m_bIsRunning = 0;
    m_hStopEvent.Set();
}

void CtslService::OnInterrogate()
{
    MainLog().Info("SERVICE: Interrogate");
}
void CtslService::OnPause()
{
    MainLog().Info("SERVICE: Pause");
}
void CtslService::OnContinue()
{
    MainLog().Info("SERVICE: Continue");
}

BOOL CtslService::OnUserControl(DWORD control)
{
    MainLog().Info("SERVICE: UserControl %08X", control);
    // Only controls 128 to 133 are accepted (return 1); of these, only 128 and 130 act, and any
    // other number returns 0.
    if (control < 128 || control > 133)
        return 0;
    if (control == 128)
        SaveStatusValue();
    else if (control == 130)
        ReloadLogSettings();
    return 1;
}

void CtslService::SaveStatusValue()
{
    // The Status key sits under the service's own registry key; failures are only warned about and
    // never stop the service.
    const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") + m_szServiceName + "\\Status";
    RegKey key;
    if (LONG rc = key.Create(HKEY_LOCAL_MACHINE, path, KEY_WRITE)) {
        MainLog().Warning("Failed to create Status key (%lu)", static_cast<DWORD>(rc));
        return;
    }
    DebugMsg("Saving 'Current' as %ld", 0);
    // The value written as Current is always 0.
    if (LONG rc = key.SetDword("Current", 0))
        MainLog().Warning("Failed to save Status value 'Current' (%lu)", static_cast<DWORD>(rc));
}

void CtslService::ReloadLogSettings()
{
    // If the settings cannot be read, the current ones stay. Only LogSize and LogLevel are applied
    // while running; a changed value is copied into Settings so the next reload compares against
    // it.
    ProxySettings fresh;
    if (ReadProxySettings(fresh) != ERROR_SUCCESS)
        return;
    ProxySettings& s = Settings();
    auto& log = MainLog();
    if (fresh.LogSize != s.LogSize) {
        log.SetMaxSize(static_cast<std::int64_t>(fresh.LogSize) * 1024);
        log.Info("The Log Size changed from %d to %d", static_cast<int>(s.LogSize), static_cast<int>(fresh.LogSize));
        s.LogSize = fresh.LogSize;
    }
    if (fresh.LogLevel != s.LogLevel) {
        const std::int32_t v = static_cast<std::int32_t>(fresh.LogLevel);
        // Levels 0..3 get the same +2 as at start. Any other value, 4 included, goes to
        // EnableLevels as it stands, which is why it is also logged in hex.
        if (v >= 0 && v <= 3)
            log.SetLevel(v + 2);
        else
            log.EnableLevels(v);
        const int old = static_cast<int>(s.LogLevel);
        log.Info("LogLevel changed from %d(%08x) to %d(%08x)", old, old, v, v);
        s.LogLevel = fresh.LogLevel;
    }
}

// ---- run ----

void CtslService::CheckLog()
{
    // Called once a second during connect pauses and on every wake of the main loop.
    MainLog().PeriodicCheck();
}

bool CtslService::ConnectPause(int seconds)
{
    // A test hook replaces the whole pause when it is set.
    if (timing_.connectPause)
        return timing_.connectPause(seconds);
    // Waits in one-second steps, so a stop is seen within a second and the log is still checked.
    // Returns true when the stop event is set; 0 seconds returns false at once.
    for (int i = 0; i < seconds; ++i) {
        if (m_hStopEvent.Wait(1000) == WAIT_OBJECT_0)
            return true;
        CheckLog();
    }
    return false;
}

void CtslService::StopAndReport(DWORD finalState)
{
    // Checkpoint 1 with a 2000 ms wait hint before the pending state. Both early exits
    // (SERVICE_STOPPED) and the orderly stop (SERVICE_STOP_PENDING) use this.
    SetCheckPoint(1, 2000);
    SetStatus(SERVICE_STOP_PENDING);
    if (timing_.stopReportPauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(timing_.stopReportPauseMs));
    NextCheckPoint();
    SetStatus(finalState);
}

void CtslService::SaveBlock(const CSessionLogContext& ctx, bool afterFetch)
{
    ProxyObjectBlock& block = ObjectBlock();
    // The database time is written on every save, but fetchTime only after a fetch. The seal with
    // ObjectBlockSeed is what lets the next Run pass IsSound. A failed save is only logged.
    block.SetDatabaseTime(GetServerDbTime());
    if (afterFetch)
        block.fetchTime = UnixNow();
    block.Seal(ObjectBlockSeed());
    const auto bytes = block.ToBytes();
    if (LONG rc = SaveObjectBlock(kProxyParametersKey, kObjectValueName, bytes))
        MainLog().Error(ctx, "Can't save object data (%ld)", static_cast<long>(rc));
    else
        MainLog().Info(ctx, "Object data saved");
}

CtslService::Worker CtslService::StartWorker(const char* name, std::function<int()> body)
{
    Worker w;
    w.wanted = true;
    // The done event is shared with the thread and set however the body ends, even on an
    // exception. This lets Run wait on it with a deadline instead of blocking in join.
    w.done = std::make_shared<CEvent>(true, false);
    const int err = tsl::sys::StartThread(w.thread, [body = std::move(body), done = w.done, name] {
        CSessionLogContext log;
        log.tag().SetContext('R');
        try {
            if (const int rc = body(); rc != 0)
                MainLog().Error(log, "%s thread ended with %d", std::string(name), rc);
        } catch (const std::exception& e) {
            MainLog().Error(log, "%s thread ended on an error: %s", std::string(name), std::string(e.what()));
        } catch (...) {
            MainLog().Error(log, "%s thread ended on an unknown error", std::string(name));
        }
        done->Set();
    });
    // When the thread cannot start, wanted stays true while the thread is not joinable; Run
    // reports this at shutdown.
    if (err != 0)
        MainLog().Error("Can't start the %s thread: %s", std::string(name), tsl::ErrnoText(err));
    return w;
}

void CtslService::Run()
{
    CSessionLogContext ctx;
    ctx.tag().SetContext('R');
    auto& log = MainLog();
    const ProxySettings& s = Settings();
    const std::uint32_t seed = ObjectBlockSeed();
    // Downloads of an earlier run that was killed; no session fills yet.
    if (const int removed = RemoveFillLeftovers(ResolveCachePath()))
        log.Info(ctx, "Removed %d unfinished cache downloads", removed);

    AccessOptions accessOptions = timing_.access;
    // Unless tests supply their own, connecting goes on only while the stop event is unset, so a
    // stop ends a connect under way; that case is checked below.
    if (!accessOptions.keepConnecting)
        accessOptions.keepConnecting = [this] { return !m_hStopEvent.IsSet(); };
    auto access = std::make_unique<CtslAccess>(s.ServerName, static_cast<std::uint16_t>(s.ServerPort), accessOptions);
    // Asks the central server for this proxy's own object with the flag D.
    const std::string command = "GETF /PRX/" + s.ObjID + " D \r\n";

    ProxyObjectBlock& block = ObjectBlock();
    {
        std::array<std::uint8_t, kObjectBlockSize> bytes{};
        std::size_t read = 0;
        // A failed read, a wrong size or a failed seal check clears the block. That leaves valid
        // false, and an offline start is then impossible.
        if (LoadObjectBlock(kProxyParametersKey, kObjectValueName, bytes, &read) != ERROR_SUCCESS) {
            log.Info(ctx, "Can't read object data");
            block.Clear();
        } else {
            block = ProxyObjectBlock::FromBytes(bytes);
            if (read != kObjectBlockSize || !block.IsSound(seed)) {
                log.Info(ctx, "Object data is invalid");
                block.Clear();
            }
        }
    }

    const std::string where = tsl::Format("%s:%d", s.ServerName, static_cast<int>(s.ServerPort));
    auto stoppedWhileWaiting = [&] {
        log.Warning(ctx, "Service stopped while waiting for tessaline server connection");
        LogEvent(EVENTLOG_WARNING_TYPE, EVMSG_STOPPED_CONNECTING);
        StopAndReport(SERVICE_STOPPED);
    };
    bool online = false;
    for (int n = 0;;) {
        const int rc = access->SendCommand(command);
        if (rc == 0) {
            log.Info(ctx, "Connected to tessaline server '%s'", where);
            online = true;
            break;
        }
        // A stop that ended the connect ends Run as one during the pause does.
        if (m_hStopEvent.IsSet()) {
            stoppedWhileWaiting();
            return;
        }
        ++n;
        // Warnings go out on attempt 1 and 10..25, event entries on 1 and 10. With a valid stored
        // block, a timeout, or the 10th failure, gives up on the server and starts offline.
        if (n == 1 || (n >= 10 && n <= 25)) {
            log.Warning(ctx, "No access to tessaline server '%s', try it again", where);
            if (n == 1 || n == 10)
                LogEvent(EVENTLOG_WARNING_TYPE, EVMSG_SERVER_UNREACHABLE, where.c_str());
            if (block.valid && (rc == static_cast<int>(tsl::WSAETIMEDOUT) || n == 10)) {
                log.Warning(ctx, "Abort connecting to server because of valid object data");
                break;
            }
        } else if (n >= 26 && n <= 28) {
            log.Error(ctx, "No access to tessaline server '%s'", where);
            if (n == 26)
                LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_SERVER_STILL_UNREACHABLE, where.c_str());
        } else if (n == 29) {
            log.Error(ctx, "No access to tessaline server '%s', stopp logging this error", where);
            LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_SERVER_UNREACHABLE_LAST, where.c_str());
        }
        // Attempts 1..10 pause 1 s, 11..16 pause 10 s, 17..26 pause 60 s, and later ones 300 s.
        // Capping n at 30 keeps later attempts in the silent 300 s case; for example, 31 becomes
        // 30, then 31 again on the next failure.
        const int pause = n <= 10 ? 1 : n <= 16 ? 10 : n <= 26 ? 60 : 300;
        if (n > 30)
            n = 30;
        if (ConnectPause(pause)) {
            stoppedWhileWaiting();
            return;
        }
        DebugMsg("Next try %d", n);
    }

    // Online, the object must be fetched or the service stops. Offline, the database time comes
    // from the stored block.
    if (online) {
        if (!FetchObject(*access)) {
            access.reset();
            StopAndReport(SERVICE_STOPPED);
            return;
        }
    } else {
        SetServerDbTime(block.DatabaseTime());
    }

    // The port comes from the fetched object or from the stored block; one that is not 1..65535
    // stops the service.
    const int port = PortNumber(block.port);
    if (port == 0) {
        log.Error(ctx, "Wrong object: %s", s.ObjID);
        LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_OBJECT_UNAVAILABLE, s.ObjName.c_str());
        access.reset();
        StopAndReport(SERVICE_STOPPED);
        return;
    }
    // The XML parser's global state stays: the update thread and sessions still parse, and
    // libxml2 may be cleaned up only once nothing uses it any more (main does it at the end).
    access.reset();

    // Cleared before the listener starts: the listener's body reads this flag to tell an orderly
    // stop from an end of its own.
    ServiceStopFlag() = 0;
    // The run's objects live as long as the last thread that holds them: sessions and the
    // update thread may outlive Run.
    std::shared_ptr<ProxyRun> run;
    // Without this option, sessions use PlainSessionServices and no statistics or update worker
    // starts.
    if (timing_.withUpdateAndStatistics)
        run = std::make_shared<ProxyRun>(ProxyRun::Timing{timing_.statisticsWaitMs});
    std::shared_ptr<SessionServices> services = run ? std::shared_ptr<SessionServices>(run) : PlainSessionServices();
    listener_ = StartWorker("listener", [this, port, services] {
        const int rc = RunListener(port, services);
        if (!ServiceStopFlag().load()) {
            // A listener that ended on its own leaves the service deaf: stop it instead.
            CSessionLogContext lctx;
            lctx.tag().SetContext('S');
            const std::string text = tsl::Format("The listener on port %d ended (%d); the service stops", port, rc);
            MainLog().Error(lctx, "%s", text);
            LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_INFO, text.c_str());
            m_bIsRunning = 0;
            m_hStopEvent.Set();
        }
        return rc;
    });
    if (run) {
        statistics_ = StartWorker("statistics", [run, port] { return run->StatisticsThread(port); });
        update_ = StartWorker("update", [run] { return run->UpdateThread(); });
    }

    // Wakes every mainLoopWaitMs only to check the log.
    while (m_hStopEvent.Wait(static_cast<DWORD>(timing_.mainLoopWaitMs)) != WAIT_OBJECT_0)
        CheckLog();

    // Set before StopListener so that the listener thread, when RunListener returns, sees an
    // orderly stop and does not stop the service a second time.
    ServiceStopFlag() = 1;
    StopAndReport(SERVICE_STOP_PENDING);
    StopListener();
    if (run)
        run->StopUpdate();
    auto ended = [](const Worker& w) { return !w.thread.joinable() || w.done->IsSet(); };
    // Up to 30 rounds. In each round, listener and statistics share one deadline of workerWaitMs,
    // and a new checkpoint shows the service manager that the stop is progressing. The update
    // thread is not waited for here.
    for (int i = 0; i < 30; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing_.workerWaitMs);
        for (Worker* w : {&listener_, &statistics_}) {
            if (!w->thread.joinable())
                continue;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            w->done->Wait(static_cast<DWORD>(std::max<long long>(0, left.count())));
        }
        NextCheckPoint();
        SetStatus(SERVICE_STOP_PENDING);
        if (ended(listener_) && ended(statistics_))
            break;
    }
    // Saved after the listener has ended or timed out; an invalid block is never saved.
    if (block.valid)
        SaveBlock(ctx, false);
    NextCheckPoint();
    // A thread that has set its done event is joined; one still running is detached, which the
    // destructor also relies on.
    for (auto [w, name] : {std::pair{&listener_, "listener"}, {&statistics_, "statistics"}, {&update_, "update"}}) {
        if (w->wanted && !w->thread.joinable())
            log.Error(ctx, "Can't close the handle of the %s thread: it was never started", std::string(name));
        else if (w->thread.joinable() && w->done->IsSet())
            w->thread.join();
        else if (w->thread.joinable())
            w->thread.detach();
    }
    NextCheckPoint();
    SetStatus(SERVICE_STOPPED);
}

bool CtslService::FetchObject(CtslAccess& access)
{
    CSessionLogContext ctx;
    ctx.tag().SetContext('R');
    auto& log = MainLog();
    const ProxySettings& s = Settings();
    const std::string folder = ResolveCachePath();
    // The folder is made if it is missing, since ReceiveFile writes into it.
    CreateDirectories(folder);
    const std::string file = folder + "tmp.xml";
    if (access.ReceiveFile(file) != 0) {
        log.Error(ctx, "No accesss to object '%s'", s.ObjName);
        LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_OBJECT_UNAVAILABLE, s.ObjName.c_str());
        return false;
    }
    std::string ip, mac, port;
    try {
        CInstance object;
        object.Load(folder, "tmp.xml");
        ip = object.GetProperty("IP");
        mac = object.GetProperty("MAC");
        port = object.GetProperty("Port");
    } catch (const CTSLError& e) {
        log.Error(ctx, "Wrong object: %s", s.ObjID);
        log.Debug(ctx, "Object document: %s (%d)", e.Text(), e.Code());
        LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_OBJECT_UNAVAILABLE, s.ObjName.c_str());
        return false;
    } catch (const std::exception& e) {
        log.Error(ctx, "Wrong object: %s", s.ObjID);
        log.Debug(ctx, "Object document: %s", std::string(e.what()));
        LogEvent(EVENTLOG_ERROR_TYPE, EVMSG_OBJECT_UNAVAILABLE, s.ObjName.c_str());
        return false;
    }
    ::unlink(file.c_str());
    log.Debug(ctx, "Proxy object: MAC '%s', IP '%s', Port '%s'", mac, ip, port);

    ProxyObjectBlock& block = ObjectBlock();
    // The reserved part survives the Clear; everything else is rebuilt from the fetch.
    const auto reserved = block.reserved;
    block.Clear();
    block.reserved = reserved;
    // The size Run later checks against what it read from the registry.
    block.size = static_cast<std::int32_t>(kObjectBlockSize);
    block.valid = 1;
    block.port = port;
    block.ip = ip;
    block.mac = mac;
    block.scrambled = access.IsScrambled() ? 1 : 0;
    block.greetingNumber = access.GetGreetingNumber();
    block.serverVersion = access.GetServerVersion();
    block.serverName = access.GetServerName();
    SetServerDbTime(access.GetDatabaseTime());
    {
        // The database time is a file time; it is converted to Unix seconds only to print it as
        // local time in the debug log.
        const std::uint64_t db = access.GetDatabaseTime();
        std::tm calendar{};
        const std::time_t t = static_cast<std::time_t>(tsl::FileTimeToUnix(db));
        localtime_r(&t, &calendar);
        char text[64] = {};
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
        log.Debug(ctx, "Server database time: %s", std::string(text));
    }
    SaveBlock(ctx, true);
    return true;
}

} // namespace proxy
