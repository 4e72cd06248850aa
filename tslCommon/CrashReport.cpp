/*
 * Prepares crash reporting for one of three programs: SettingsOf picks the per-program settings,
 * and SetupCrashReport finds or creates a report folder, configures the BT_ reporter with it,
 * rotates and opens the crash log and prepares the crash event text. g_lock guards the log handle,
 * the folder and the base override, which SetCrashReportBaseFolders replaces and the accessors
 * read. OnCrashReport uses only the fixed event buffers filled at setup, so SetupCrashReport must
 * run first; until then the handle is -1 and the event source is empty.
 */
#include "CrashReport.h"

#include "Logger.h"
#include "NTService.h"
#include "platform/atomicfile.h"
#include "platform/machine.h"
#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tsl;

namespace ZEL {

namespace {
namespace fs = std::filesystem;

// Per-program choices, in the order of the aggregate initializers in SettingsOf.
struct ProgramSettings {
    const char* appName;
    int activity;
    DWORD logEntries;
    bool keepBackup;
    const char* unknownName;
    const char* userKey; // the key text of the HKCU dump
    bool preReportHook;
    const char* eventSource; // null: no crash event
    bool eventFromTable;     // the source's message table holds the text (else the whole text is passed)
};

// Any value other than Administrator or Console gets the proxy settings.
const ProgramSettings& SettingsOf(CrashReportProgram program)
{
    static const ProgramSettings proxy{"tslProxy", BTA_SAVEREPORT, 1000,
                                       false,      "Unknown",      "HKCU\\Software\\Zelvant Datentechnik",
                                       true,       "tslProxy",     true};
    static const ProgramSettings admin{"tslRouterAdmin",
                                       BTA_SHOWUI,
                                       2000,
                                       true,
                                       "tslUnknown",
                                       "HKEY_CURRENT_USER\\Software\\Zelvant Datentechnik",
                                       false,
                                       nullptr,
                                       false};
    static const ProgramSettings console{"tslRouterCtl", BTA_SAVEREPORT, 1000,
                                         false,          "Unknown",      "HKCU\\Software\\Zelvant Datentechnik",
                                         true,           "tslRouterCtl", false};
    switch (program) {
    case CrashReportProgram::Administrator: return admin;
    case CrashReportProgram::Console: return console;
    default: return proxy;
    }
}

// Fixed buffers: OnCrashReport reads them in the fault context.
char g_eventSource[64];
// Filled by SetupCrashReport through Copy, so a longer text is cut to 4095 characters.
char g_eventInsertion[4096];
INT_PTR g_logHandle = -1;
std::string g_folder;
std::mutex g_lock;
// Null means the default bases; it is changed only by SetCrashReportBaseFolders, under g_lock.
std::vector<std::string>* g_baseOverride = nullptr;

constexpr const char* kAdminSettingsKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouterAdmin\\Settings";
constexpr const char* kDefaultSupportEMail = "support@zelvant.de";

// Copies at most size - 1 characters and always ends with a null, so size must be at least 1; a
// 70-character text copied into g_eventSource keeps 63.
void Copy(char* dest, std::size_t size, const std::string& text)
{
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

std::string ModulePath(const char* unknown)
{
    char buf[4096];
    // readlink adds no terminator, so the returned length builds the string; a failure or a path
    // over 258 characters yields the fallback name.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0 || n > 258)
        return unknown;
    return std::string(buf, std::size_t(n));
}

std::string BaseName(const std::string& modulePath)
{
    // Drops everything up to the last slash or backslash, then the last extension:
    // "/opt/bin/tslProxy.bin" gives "tslProxy".
    std::string name =
        modulePath.substr(modulePath.find_last_of("/\\") == std::string::npos ? 0 : modulePath.find_last_of("/\\") + 1);
    if (auto dot = name.find_last_of('.'); dot != std::string::npos)
        name.resize(dot);
    return name;
}

// Creates a folder and its missing parents; the last one gets `mode`. 0, 80 or 183 mean it is there.
DWORD CreateFolder(const fs::path& folder, mode_t mode)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return ERROR_ALREADY_EXISTS;
    // Only the last folder gets mode; the parents get default permissions and their errors are
    // ignored here, because mkdir then fails and reports the error.
    fs::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), mode) == 0)
        return ERROR_SUCCESS;
    if (errno == EEXIST)
        return fs::is_directory(folder, ec) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    return LastWinError();
}

// The report folder with its trailing separator, or "" when it cannot be made.
std::string MakeReportFolder(const std::string& modulePath)
{
    struct Base {
        fs::path path;
        mode_t mode;
    };
    std::vector<Base> bases;
    if (g_baseOverride) {
        for (const auto& b : *g_baseOverride)
            bases.push_back({b, mode_t(0700)});
    } else {
        bases.push_back({CommonAppDataFolder(), 0750}); // machine-wide: the owner's group may read
        bases.push_back({LocalAppDataFolder(), 0700});
        bases.push_back({fs::path(modulePath).parent_path(), 0700});
    }
    // The first base that exists or can be created decides: if the report folder cannot be made
    // below it, no later base is tried.
    for (const Base& base : bases) {
        std::error_code ec;
        if (base.path.empty())
            continue;
        // Asked for with the option to create it, as the system folders are.
        if (!fs::is_directory(base.path, ec) && (!fs::create_directories(base.path, ec) || ec))
            continue;
        fs::path folder = base.path / "Zelvant Datentechnik" / "ZELReport";
        DWORD rc = CreateFolder(folder, base.mode);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_EXISTS && rc != ERROR_ALREADY_EXISTS)
            return {};
        std::string text = folder.string() + "/";
        // Including its trailing separator the path must fit in 259 characters, or it counts as
        // not made.
        return text.size() <= 259 ? text : std::string();
    }
    return {};
}

std::string SupportEMail()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kAdminSettingsKey, KEY_READ) == ERROR_SUCCESS)
        return key.StringOr("SupportEMail", kDefaultSupportEMail);
    return kDefaultSupportEMail;
}

} // namespace

std::vector<std::string> SetCrashReportBaseFolders(std::vector<std::string> bases)
{
    std::lock_guard lock(g_lock);
    std::vector<std::string> previous = g_baseOverride ? std::move(*g_baseOverride) : std::vector<std::string>();
    delete g_baseOverride;
    // An empty list returns to the default bases; the caller gets the previous list back, or an
    // empty one when none was set.
    g_baseOverride = bases.empty() ? nullptr : new std::vector<std::string>(std::move(bases));
    return previous;
}

INT_PTR SetupCrashReport(CrashReportProgram program)
{
    std::lock_guard lock(g_lock);
    const ProgramSettings& s = SettingsOf(program);
    std::string modulePath = ModulePath(s.unknownName);
    std::string base = BaseName(modulePath);
    std::string folder = MakeReportFolder(modulePath);
    // Without a folder nothing is configured and the handle is set to -1.
    if (folder.empty())
        return g_logHandle = -1;

    BT_SetReportFilePath(folder.c_str());
    BT_SetActivityType(s.activity);
    BT_SetDumpType(MiniDumpWithFullMemory);
    BT_SetAppName(s.appName);
    BT_SetFlags(BTF_DETAILEDMODE | BTF_ATTACHREPORT);
    BT_SetReportFormat(BTRF_XML);
    if (program == CrashReportProgram::Administrator)
        BT_SetSupportEMail(SupportEMail().c_str());
    BT_InstallSehFilter();

    std::string logPath = folder + base + ".log";
    if (s.keepBackup) {
        std::string bak = folder + base + ".bak";
        // The older backup goes even when there is no log to keep.
        unlink(bak.c_str());
        tsl::MoveFileOver(logPath, bak);
    }
    // Removes the log even when it was not moved to the backup, so every run opens a fresh log.
    unlink(logPath.c_str());
    g_logHandle = BT_OpenLogFile(logPath.c_str(), BTLF_XML);
    BT_SetLogSizeInEntries(g_logHandle, s.logEntries);
    BT_SetLogFlags(g_logHandle, BTLF_SHOWLOGLEVEL | BTLF_SHOWTIMESTAMP);
    BT_AddLogFile(logPath.c_str());
    BT_AddRegFile("RegistryHKCU.txt", s.userKey);
    BT_AddRegFile("RegistryHKLM.txt", "HKLM\\Software\\Zelvant Datentechnik");
    // The administrator's login name is as private as a password.
    AddCrashSecretValue("tslRouterAdmin\\Settings", "User");

    // Stored without the trailing separator for CrashReportFolder and the event text.
    g_folder = folder.substr(0, folder.size() - 1);
    if (s.eventSource) {
        Copy(g_eventSource, sizeof g_eventSource, s.eventSource);
        if (s.eventFromTable) {
            Copy(g_eventInsertion, sizeof g_eventInsertion, "\n" + g_folder);
            MessageTable table = ServiceMessageTable();
            // A text is set only for those of these two language ids that the service message
            // table holds.
            for (LANGID lang : {LANGID(1033), LANGID(1031)})
                if (const std::wstring* text = table.Find(EVMSG_CRASHED, lang))
                    SetCrashEventText(EVMSG_CRASHED, lang, *text);
        } else {
            Copy(g_eventInsertion, sizeof g_eventInsertion,
                 "The program terminated unexpectedly.\nAn archivefile with information was generated in the "
                 "folder:\n" +
                     g_folder);
        }
    }
    if (s.preReportHook)
        BT_SetPreErrHandler(OnCrashReport, 0);
    return g_logHandle;
}

INT_PTR CrashLogHandle()
{
    std::lock_guard lock(g_lock);
    return g_logHandle;
}

std::string CrashReportFolder()
{
    std::lock_guard lock(g_lock);
    return g_folder;
}

void OnCrashReport(INT_PTR)
{
    // Takes no lock and reads only the fixed buffers; the main log is added by the name published
    // at the moment of the crash.
    const char* mainLog = ZEL::CLogger::PublishedFileName();
    if (mainLog && *mainLog)
        BT_AddLogFile(mainLog);
    // An empty source, the state when the settings name none, queues no event.
    if (g_eventSource[0])
        QueueCrashEvent(g_eventSource, EVENTLOG_ERROR_TYPE, EVMSG_CRASHED, g_eventInsertion);
}

} // namespace ZEL
