// Crash-report set-up of the programs that hand faults to the crash reporter (platform/
// crashreport.h): the report folder "<base>/Zelvant Datentechnik/ZELReport/", the crash log
// "<report folder><program>.log", the registry dumps and, for the proxy and the console, the
// pre-report hook OnCrashReport.
#pragma once
#include "platform/crashreport.h"

#include <string>

namespace ZEL {

enum class CrashReportProgram {
    Proxy,         // "tslProxy": saves reports silently, 1000 log entries
    Administrator, // "tslRouterAdmin": reporter dialog, 2000 entries, keeps one ".bak" log
    Console,       // "tslRouterCtl": saves reports silently, 1000 log entries
};

// The first step of a program's start. Returns the crash-log handle (also kept for
// CrashLogHandle); -1 when the report folder could not be made: the program then runs
// without crash reporting.
tsl::INT_PTR SetupCrashReport(CrashReportProgram program);

// The audit assistant's set-up: the fault filter, flags 49 (detailed mode, advanced dialog,
// screen capture) and the support web address; no report folder of its own and no crash log.
void SetupAuditCrashReport();
// The support web address: HKLM "SOFTWARE\Zelvant Datentechnik\tessaline" value "SupportURL",
// default "https://www.zelvant.de".
std::string AuditSupportUrl();

// The crash-log handle of this run (-1 before or without set-up).
tsl::INT_PTR CrashLogHandle();
// The report folder without its trailing separator ("" without set-up).
std::string CrashReportFolder();

// The pre-report hook of the proxy and the console: the main log file in use travels with the
// report, and the crash event 0xC0000FB6 goes to the event log. Runs in the fault context:
// async-signal-safe only.
void OnCrashReport(tsl::INT_PTR param);

// Where the report folder's base comes from; a seam for tests (the machine's common
// application-data folder, then the user's local one, then the program's folder). Empty: those
// again. Returns the folders it replaced (empty for those).
std::vector<std::string> SetCrashReportBaseFolders(std::vector<std::string> bases);

} // namespace ZEL
