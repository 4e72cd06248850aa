// The crash reporter: the BT_ calls the programs make, implemented here.
//
// BT_InstallSehFilter catches the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
// and uncaught C++ exceptions. On a fault the handler runs the pre-report hook, writes a
// first report.xml into a new entry of the report folder using only async-signal-safe
// calls, and hands the fault record to the helper program "tslcrashreport" (found when the
// filter is installed), which completes the report: the backtrace with module offsets and
// symbols, copies of the attached files, the registry dumps (secrets masked) and the event
// that the hook asked for. Then the process ends with the original signal.
//
// The crash log is a bounded XML (or text) log of entries with level and time, written whole
// after every entry, so it is complete on disk whenever a fault comes.
#pragma once
#include "platform/eventlog.h"
#include "platform/format.h"
#include "platform/winerror.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tsl {

using INT_PTR = std::intptr_t;

// Activity types.
inline constexpr int BTA_SHOWUI = 1; // no dialog here: the report is saved as with 2
inline constexpr int BTA_SAVEREPORT = 2;
// Dump types (recorded in the report; the system's core dump follows the re-raised signal).
inline constexpr DWORD MiniDumpNormal = 0;
inline constexpr DWORD MiniDumpWithFullMemory = 2;
// Flags.
inline constexpr DWORD BTF_DETAILEDMODE = 0x01;
inline constexpr DWORD BTF_ATTACHREPORT = 0x04;
inline constexpr DWORD BTF_SHOWADVANCEDUI = 0x10;
inline constexpr DWORD BTF_SCREENCAPTURE = 0x20;
// Report and log formats.
inline constexpr int BTRF_TEXT = 1;
inline constexpr int BTRF_XML = 2;
inline constexpr int BTLF_TEXT = 1;
inline constexpr int BTLF_XML = 2;
// Log flags.
inline constexpr DWORD BTLF_SHOWLOGLEVEL = 0x01;
inline constexpr DWORD BTLF_SHOWTIMESTAMP = 0x02;
// Log levels.
inline constexpr int BTLL_ERROR = 1;
inline constexpr int BTLL_WARNING = 2;
inline constexpr int BTLL_IMPORTANT = 3;
inline constexpr int BTLL_INFO = 4;
inline constexpr int BTLL_VERBOSE = 5;

using BT_ErrHandler = void (*)(INT_PTR param);

// Report settings. The folder gets a trailing "/" or "\" from the caller (either works).
void BT_SetReportFilePath(const char* folder);
void BT_SetActivityType(int type);
void BT_SetDumpType(DWORD type);
void BT_SetAppName(const char* name);
void BT_SetFlags(DWORD flags);
void BT_SetReportFormat(int format);
void BT_SetSupportEMail(const char* address);
void BT_SetSupportURL(const char* url);
void BT_InstallSehFilter();
void BT_UninstallSehFilter();

// Files and registry keys that travel with the next report. BT_AddLogFile may be called from
// the pre-report hook (it only copies into fixed slots); at most 16 files and 8 keys.
bool BT_AddLogFile(const char* path);
bool BT_AddRegFile(const char* attachmentName, const char* keyText);
// Registry values to mask in the dumps besides the built-in ones (every value whose name holds
// "password", "passwd", "pwd", "secret", "cookie" or "token", or is "PIN"): `valueName` below any key whose path ends with
// `keySuffix` (an empty suffix: below every key). Names compare without case. At most 16.
bool AddCrashSecretValue(const char* keySuffix, const char* valueName);
// The rule the dumps follow, for a key path ("HKEY_CURRENT_USER\...") and a value name.
bool IsCrashSecretValue(std::string_view keyPath, std::string_view valueName,
                        const std::vector<std::pair<std::string, std::string>>& extraRules);
// Runs when a fault is caught, before the report is written, in the faulting thread's signal
// context: it may only use async-signal-safe calls (BT_AddLogFile and QueueCrashEvent are).
void BT_SetPreErrHandler(BT_ErrHandler handler, INT_PTR param);

// The crash log. Handles are positive; -1 (no log) makes every call do nothing.
INT_PTR BT_OpenLogFile(const char* path, int format);
bool BT_CloseLogFile(INT_PTR handle, int flags = 0);
void BT_SetLogSizeInEntries(INT_PTR handle, DWORD entries);
void BT_SetLogFlags(INT_PTR handle, DWORD flags);
bool BT_AppLogEntry(INT_PTR handle, int level, const char* text);
bool BT_AppLogEntry(INT_PTR handle, int level, const wchar_t* text);
template <class... A>
bool BT_AppLogEntryF(INT_PTR handle, int level, std::string_view format, const A&... args)
{
    return BT_AppLogEntry(handle, level, Format(format, args...).c_str());
}

// For the pre-report hook: an event-log entry for the helper to write (async-signal-safe;
// texts are UTF-8 and cut to their fixed buffers). One per fault; the last call wins.
bool QueueCrashEvent(const char* source, WORD type, DWORD eventId, const char* insertion);
// Set-up time: the message text of an event id in a language, so that the helper renders the
// entry as the program's own message table would.
void SetCrashEventText(DWORD eventId, LANGID language, std::wstring_view text);

// The helper's side: reads a fault record from `fd` and completes the report. 0 on success.
int RunCrashHelper(int fd);

} // namespace tsl
