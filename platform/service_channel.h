// Inside the service manager stand-in: the files of a service below run/services in the
// machine root and the one-line protocol spoken over its socket. Not for callers outside
// platform/services*.cpp.
//
// Request lines: "STATUS" or "CONTROL <code>". Reply line: "<error> <type> <state>
// <accepted> <exit> <specific> <checkpoint> <wait> <pid>", error 0 when the control was
// delivered (or for STATUS), else the Windows number of the refusal.
#pragma once
#include "platform/services.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl::svc {

inline constexpr std::size_t kMaxLine = 256;

// A name the manager can keep: 1 to 256 characters, printable, without "/" or "\", not
// starting with a dot (it names files below run/services).
bool ValidServiceName(std::string_view name);

std::filesystem::path RunFolder();
// run/services/<lower-case name><suffix>: ".sock", ".lock", ".status", ".host" (the host's
// lock), ".recovery".
std::filesystem::path ServiceFile(std::string_view name, std::string_view suffix);
// log/services/<lower-case name>.log: standard output and errors of the service process.
std::filesystem::path ServiceOutputFile(std::string_view name);

// Unix socket addressing that also works for machine roots longer than sun_path.
int ConnectUnix(const std::filesystem::path& path, int& err);
int BindUnix(const std::filesystem::path& path, int& err);

struct Reply {
    DWORD error = 0;
    SERVICE_STATUS status;
    long pid = 0;
};
std::string FormatReply(const Reply& r);
std::optional<Reply> ParseReply(std::string_view line);

// Sends one request to the service's dispatcher. ERROR_SERVICE_NOT_ACTIVE when nothing
// listens there (no socket, a stale one), ERROR_SERVICE_REQUEST_TIMEOUT when no answer
// comes in time, ERROR_INVALID_DATA for an answer that is not a reply.
DWORD Request(std::string_view name, std::string_view request, Reply& reply);

std::chrono::milliseconds RequestTimeout();

// The status history file: one line "<pid> <type> <state> <accepted> <exit> <specific>
// <checkpoint> <wait>" per report.
std::string FormatHistoryLine(long pid, const SERVICE_STATUS& s);
std::vector<ServiceStatusRecord> ReadHistory(std::string_view name);

// Reads one line (without its end) within the time-out: 1 read, 0 time-out, -1 the peer
// closed, an error or an over-long line.
int ReadLine(int fd, int timeoutMs, std::string& line);

// Removes the registration of a service marked for delete (called when it has stopped).
void FinishPendingDelete(std::string_view name);

// The environment of a service process: this one's, with TSL_SERVICE, TSL_SERVICE_READY_FD=3
// and, when there are start arguments, TSL_SERVICE_ARGS.
std::vector<std::string> ServiceEnvironment(std::string_view name, const std::vector<std::string>& args);
// The start arguments that a service process (or its host) finds in TSL_SERVICE_ARGS.
std::vector<std::string> StartArgsFromEnvironment();
// The four bytes that the dispatcher writes when it serves its socket: 0 or the Windows error of
// its start; 1067 when the pipe closes without them, 1053 when they do not come in time.
DWORD ReadStartAnswer(int fd);
// The registered program as an argument vector; 0, or 1060, 1072, 1058, 3 or 161 when the
// registration cannot be started.
DWORD RegisteredCommand(std::string_view name, std::vector<std::string>& command);
// The registration's failure actions; false when it has none.
bool RegisteredFailureActions(std::string_view name, DWORD& resetPeriod, std::vector<SC_ACTION>& actions);
// The host program (tslsvchost), empty when it cannot be found.
std::filesystem::path HostProgram();

// run/services/<name>.recovery, written by the host: what it did with the service's failures.
ServiceRecovery ReadRecovery(std::string_view name);
int WriteRecovery(std::string_view name, const ServiceRecovery& r);

} // namespace tsl::svc
