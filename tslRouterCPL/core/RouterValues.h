// The router service's settings key: every value with its type, default, page and write
// order, the text reader the pages share, and the conversions between stored values and
// what the pages show. No windows here; the pages call these.
#pragma once
#include "platform/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cpl {

using tsl::DWORD;
using tsl::HKEY;

inline constexpr const char* kParametersKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters";
inline constexpr const char* kActionKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Handler\\Action";
inline constexpr const char* kMakerKey = "Software\\Zelvant Datentechnik\\tessaline";
inline constexpr const char* kLocaleKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslRouter\\Parameters\\locale";
inline constexpr const char* kServiceName = "tslRouter";

// 0 or a Windows number. A missing value with a default given sets the text to the default
// (and still returns 2); a value of another type returns 13 and leaves the text; otherwise the
// text becomes the data up to its first NUL.
DWORD ReadRegString(HKEY key, const char* valueName, std::string& text, const char* defaultText);

// Everything the five pages edit, as held between load and save.
struct RouterSettings {
    // page 1
    std::string cachePath;
    std::string interfaceName = "";
    std::string serverName = "localhost";
    DWORD serverPort = 55555; // shown and typed as a signed number
    std::string objName;
    std::string objId;
    // page 2, minutes as stored
    DWORD saveTime = 0;
    DWORD holdTime = 0;
    DWORD jobSep = 0;
    DWORD stopDevices = 0;
    DWORD bcXom = 0;
    DWORD bcXomPort = 55560;
    // page 3
    std::string logPath;
    std::string logName;
    std::string logCmd;
    DWORD logLevel = 3;
    DWORD logSize = 1000;
    DWORD logFormat = 0x12;
    // page 4
    DWORD sessionTimeout = 300;
    std::string webPort = "55580";
    std::string webPorts = "55580";
    std::string webCert;
    std::string webRoot;
    DWORD webServer = 0;
    // page 5
    std::string sslServer;
    std::string sslPort = "55521";
    std::string sslCertFile;
    DWORD sslEnable = 0;
};

// One value of the key.
struct ValueDef {
    const char* name;
    DWORD type; // REG_SZ or REG_DWORD
    int page;   // 1..5
    std::string RouterSettings::*text = nullptr;
    DWORD RouterSettings::*number = nullptr;
    const char* textDefault = "";
    DWORD numberDefault = 0;
    unsigned maxChars = 0; // typing and saving limit of a text box; 0 none
};

// The values in the order of the value table (the order pages read them).
const std::vector<ValueDef>& AllValues();
// A page's values in the order it writes them.
std::vector<const ValueDef*> WriteOrder(int page);
const ValueDef* FindValue(std::string_view name);
// The limit in characters of a text value as the table gives it (0: none, or not a value of
// the table). The pages type and check their text boxes with it.
unsigned MaxCharsOf(std::string RouterSettings::*text);

// The location number of message 300 for a page: 1, 2, 3, 3, 3.
int LocationOf(int page);

// Loading one page's values: every value first empty or 0 (what the page shows when its key
// cannot be opened), then, with the key open, each at its default (so one of another type
// shows the default) and read in table order. 0 or the error of opening the key.
DWORD LoadPage(int page, RouterSettings& s);
// Result of writing one page: 0, or the error and whether it was the key (then the path is
// shown) or a value (an empty path).
struct SaveResult {
    DWORD error = 0;
    bool keyFailed = false;
    const char* failedValue = nullptr;
};
SaveResult SavePage(int page, const RouterSettings& s);

// A check box shows 0, 1 or 2; any other stored number is shown and written as 0.
DWORD CheckState(DWORD stored);

// Hours of a minutes value as shown; the minutes to store for the hours typed. A text that was
// not changed keeps the loaded minutes (90 stays 90).
DWORD MinutesToHours(DWORD minutes);
DWORD MinutesToStore(DWORD loadedMinutes, DWORD hours, bool textChanged);

// "LogFormat": bits 0-3 file change, 4-7 character set, 8 UTC, the rest kept.
struct LogFormatFields {
    int fileChange; // list index, -1 when the stored field is outside the list
    int charset;    // likewise
    bool utc;
};
LogFormatFields SplitLogFormat(DWORD stored);
// A list with no selection (-1) keeps the loaded field.
DWORD ComposeLogFormat(DWORD loaded, int fileChange, int charset, bool utc);
// "LogLevel" index shown (-1 when outside 0..3) and stored (the loaded value for -1).
int LogLevelIndex(DWORD stored);
DWORD LogLevelToStore(DWORD loaded, int selection);

// Message ids of the checks that follow the control exchange.
inline constexpr int kMsgServerNameEmpty = 401;
inline constexpr int kMsgLogNameEmpty = 402;
inline constexpr int kMsgLogSizeRange = 404;
inline constexpr int kMsgHoursRange = 405;
inline constexpr int kMsgLogPathEmpty = 406;
inline constexpr DWORD kMaxHours = 744;

int CheckServerName(const RouterSettings& s);
int CheckHours(DWORD saveHours, DWORD holdHours);
// Page 3, after its fields were composed: 402, 404, 406 in that order, or 0.
int CheckLogPage(const RouterSettings& s);

} // namespace cpl
