// The audit assistant's settings: the period, the window edges and list columns of the user,
// and what the central server's key tells about the server and its trail.
#pragma once
#include "platform/uibase/windef.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace audit {

inline constexpr std::string_view kUserKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\Audit";
inline constexpr std::string_view kServerKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslServer\\Parameters";
// Our own addition to the user's key: seconds the check program may run (0: no limit).
inline constexpr std::string_view kCheckTimeoutValue = "CheckTimeout";
// How long the check may run where CheckTimeout is not set: a check that hangs is ended.
inline constexpr std::chrono::milliseconds kDefaultCheckTimeout = std::chrono::minutes(10);

inline constexpr std::uint16_t kDefaultServerPort = 55555;
// The result list's default column widths in pixels at 96 dpi; a list gets them scaled to its
// resolution (DefaultColumnWidth). `columns` holds 0 for a column whose width the user never set.
inline constexpr std::array<std::int32_t, 4> kDefaultColumns = {150, 150, 150, 280};
inline constexpr std::array<std::int32_t, 4> kUnsetColumns = {0, 0, 0, 0};
// The wizard's title font and the result's notice font: cell heights of 24 and 18 pixels at 96
// dpi, in points so that they scale as every other font of the layer.
inline constexpr double kTitleFontPoints = 18;
inline constexpr double kNoticeFontPoints = 13.5;

// Default width of `column` (0..3) at `dpi`, by the window base's points-to-pixels rule.
int DefaultColumnWidth(int column, int dpi);

// Placement indexes.
inline constexpr int kWizardPlacement = 0;
inline constexpr int kResultPlacement = 1;

struct AuditSettings {
    // Local wall-clock file times (100 ns since 1601, no zone).
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    // Normal-position rectangles, index 0 the wizard, 1 the result dialog; left 0: none saved.
    std::array<tsl::ui::CRect, 2> placement{};
    std::array<std::int32_t, 4> columns = kUnsetColumns; // pixels as the user left them

    std::uint16_t serverPort = kDefaultServerPort;
    std::string authCmd;         // as stored
    std::string serverInterface; // as stored
    std::string host;            // behind the first " / " of serverInterface
    std::string checkCommand;    // the whole authCmd when it names a program
    std::string trailPath;       // the last argument of authCmd
    std::optional<std::chrono::milliseconds> checkTimeout = kDefaultCheckTimeout; // none: no limit
};

// Today 00:00:00.000 and 23:59:59.999 local, of the day `now` falls on.
std::uint64_t StartOfDay(std::time_t now);
std::uint64_t EndOfDay(std::time_t now);

// Defaults, then every value the registry holds with the right type and size.
AuditSettings LoadSettings(std::time_t now = std::time(nullptr));
// Writes the user's values; a Windows error number (0 done).
long SaveSettings(const AuditSettings& settings);

// Fills host, check command and trail path from serverInterface and authCmd.
void DeriveServerValues(AuditSettings& settings);

// The program's arguments (without the program name): exactly three, the second "/USR".
bool CheckCommandLine(const std::vector<std::string>& arguments);

} // namespace audit
