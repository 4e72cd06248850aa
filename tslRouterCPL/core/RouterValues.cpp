/*
 * Describes every value of the router settings key in one table and loads and saves a page's share
 * of it through registry calls. Each ValueDef points at a text or number member of RouterSettings,
 * so LoadPage and SavePage read and write the struct without per-value code; loading follows table
 * order, saving follows WriteOrder. The remaining functions convert stored numbers to what the
 * pages show and back, keeping fields the user did not touch, and run the checks that follow a
 * page's control exchange.
 */
#include "tslRouterCPL/core/RouterValues.h"

#include <algorithm>

namespace cpl {

using namespace tsl;

DWORD ReadRegString(HKEY key, const char* valueName, std::string& text, const char* defaultText)
{
    DWORD type = 0, size = 0;
    // This first query passes no buffer, so it only learns the type and size.
    LONG rc = RegQueryValueEx(key, valueName, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) {
        // Only a missing value takes the default; any other error leaves the text as it was.
        if (rc == LONG(ERROR_FILE_NOT_FOUND) && defaultText)
            text = defaultText;
        return DWORD(rc);
    }
    if (type != REG_SZ)
        return ERROR_INVALID_DATA;
    std::vector<BYTE> data(size);
    // A size of zero skips the second query and gives an empty text.
    if (size) {
        rc = RegQueryValueEx(key, valueName, nullptr, &type, data.data(), &size);
        if (rc != ERROR_SUCCESS)
            return DWORD(rc);
        // The second query reports the bytes actually copied, which can be fewer than the first
        // size.
        data.resize(size);
    }
    // The data up to its first NUL; a value of no bytes at all is an empty text.
    const auto end = std::find(data.begin(), data.end(), BYTE(0));
    text.assign(data.begin(), end);
    return ERROR_SUCCESS;
}

namespace {

using S = RouterSettings;

ValueDef Text(const char* name, int page, std::string S::*m, const char* def, unsigned maxChars)
{
    ValueDef v{name, REG_SZ, page};
    v.text = m;
    v.textDefault = def;
    v.maxChars = maxChars;
    return v;
}

ValueDef Number(const char* name, int page, DWORD S::*m, DWORD def)
{
    ValueDef v{name, REG_DWORD, page};
    v.number = m;
    v.numberDefault = def;
    return v;
}

} // namespace

const std::vector<ValueDef>& AllValues()
{
    // Table order is load order; maxChars 0 means no limit, as for "Interface" and "ObjID".
    static const std::vector<ValueDef> values{
        Text("CachePath", 1, &S::cachePath, "", 250),
        Text("Interface", 1, &S::interfaceName, "", 0),
        Text("ServerName", 1, &S::serverName, "localhost", 250),
        Number("ServerPort", 1, &S::serverPort, 55555),
        Text("ObjName", 1, &S::objName, "", 50),
        Text("ObjID", 1, &S::objId, "", 0),
        Number("SaveTime", 2, &S::saveTime, 0),
        Number("HoldTime", 2, &S::holdTime, 0),
        Number("JobSep", 2, &S::jobSep, 0),
        Number("StopDevices", 2, &S::stopDevices, 0),
        Number("BC-XOM", 2, &S::bcXom, 0),
        Number("BC-XOM-Port", 2, &S::bcXomPort, 55560),
        Text("LogPath", 3, &S::logPath, "", 250),
        Text("LogName", 3, &S::logName, "", 50),
        Text("LogCmd", 3, &S::logCmd, "", 200),
        Number("LogLevel", 3, &S::logLevel, 3),
        Number("LogSize", 3, &S::logSize, 1000),
        Number("LogFormat", 3, &S::logFormat, 0x12),
        Number("SessionTimeout", 4, &S::sessionTimeout, 300),
        Text("WebPort", 4, &S::webPort, "55580", 50),
        Text("WebPorts", 4, &S::webPorts, "55580", 50),
        Text("WebCert", 4, &S::webCert, "", 250),
        Text("WebRoot", 4, &S::webRoot, "", 260),
        Number("WebServer", 4, &S::webServer, 0),
        Text("SSLServer", 5, &S::sslServer, "", 250),
        Text("SSLPort", 5, &S::sslPort, "55521", 50),
        Text("SSLCertFile", 5, &S::sslCertFile, "", 250),
        Number("SSLEnable", 5, &S::sslEnable, 0),
    };
    return values;
}

const ValueDef* FindValue(std::string_view name)
{
    for (const ValueDef& v : AllValues())
        if (name == v.name)
            return &v;
    return nullptr;
}

unsigned MaxCharsOf(std::string RouterSettings::*text)
{
    for (const ValueDef& v : AllValues())
        if (v.text == text)
            return v.maxChars;
    return 0;
}

std::vector<const ValueDef*> WriteOrder(int page)
{
    // The write order matches table order except on page 1, where ServerName comes before
    // Interface; every name here is in the table, so no pointer returned is null.
    static const std::vector<std::vector<const char*>> orders{
        {"CachePath", "ServerName", "Interface", "ServerPort", "ObjName", "ObjID"},
        {"SaveTime", "HoldTime", "JobSep", "StopDevices", "BC-XOM", "BC-XOM-Port"},
        {"LogPath", "LogName", "LogCmd", "LogLevel", "LogSize", "LogFormat"},
        {"SessionTimeout", "WebPort", "WebPorts", "WebCert", "WebRoot", "WebServer"},
        {"SSLServer", "SSLPort", "SSLCertFile", "SSLEnable"},
    };
    std::vector<const ValueDef*> out;
    // Pages outside 1..5 give an empty list.
    if (page < 1 || page > 5)
        return out;
    for (const char* name : orders[std::size_t(page - 1)])
        out.push_back(FindValue(name));
    return out;
}

int LocationOf(int page)
{
    // Pages 1 and 2 keep their number; every page from 3 up shares location 3.
    return page < 3 ? page : 3;
}

DWORD LoadPage(int page, RouterSettings& s)
{
    // The page's initial values, which it keeps when the key cannot be opened.
    for (const ValueDef& v : AllValues()) {
        if (v.page != page)
            continue;
        if (v.text)
            (s.*v.text).clear();
        else
            s.*v.number = 0;
    }
    HKEY key = nullptr;
    // RegCreateKeyEx opens the key, or creates it when it is missing.
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                             &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return DWORD(rc);
    for (const ValueDef& v : AllValues()) {
        if (v.page != page)
            continue;
        if (v.text) {
            // A value of another type leaves the text at its default.
            s.*v.text = v.textDefault;
            // A missing value sets the default again; a value of another type keeps the default
            // assigned above.
            ReadRegString(key, v.name, s.*v.text, v.textDefault);
            continue;
        }
        DWORD type = 0, value = 0, size = sizeof value;
        // Only a REG_DWORD of exactly 4 bytes is taken; anything else falls back to the table
        // default, such as 55555 for "ServerPort".
        if (RegQueryValueEx(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == 4)
            s.*v.number = value;
        else
            s.*v.number = v.numberDefault;
    }
    RegCloseKey(key);
    return ERROR_SUCCESS;
}

SaveResult SavePage(int page, const RouterSettings& s)
{
    SaveResult result;
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        result.error = DWORD(rc);
        result.keyFailed = true;
        return result;
    }
    for (const ValueDef* v : WriteOrder(page)) {
        if (v->text) {
            const std::string& text = s.*v->text;
            // The size counts the terminating NUL.
            rc = RegSetValueEx(key, v->name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD(text.size() + 1));
        } else {
            DWORD value = s.*v->number;
            rc = RegSetValueEx(key, v->name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        }
        // Values written before the failing one stay written; those after it are skipped.
        if (rc != ERROR_SUCCESS) {
            result.error = DWORD(rc);
            result.failedValue = v->name;
            break;
        }
    }
    RegCloseKey(key);
    return result;
}

DWORD CheckState(DWORD stored)
{
    return stored <= 2 ? stored : 0;
}

DWORD MinutesToHours(DWORD minutes)
{
    // Integer division: 90 minutes shows as 1 hour.
    return minutes / 60;
}

DWORD MinutesToStore(DWORD loadedMinutes, DWORD hours, bool textChanged)
{
    // Storing the typed hours only after an edit keeps 90 minutes from turning into 60.
    return textChanged ? hours * 60 : loadedMinutes;
}

LogFormatFields SplitLogFormat(DWORD stored)
{
    // 0x12 splits into file change 2 and character set 1 with UTC off; in 0x37 both fields exceed
    // their lists and become -1.
    int change = int(stored & 0xF), charset = int((stored >> 4) & 0xF);
    return {change <= 3 ? change : -1, charset <= 2 ? charset : -1, (stored & 0x100) != 0};
}

DWORD ComposeLogFormat(DWORD loaded, int fileChange, int charset, bool utc)
{
    DWORD change = fileChange < 0 ? (loaded & 0xF) : DWORD(fileChange);
    DWORD set = charset < 0 ? ((loaded >> 4) & 0xF) : DWORD(charset);
    // Bits 9 and up are kept: loaded 0x212 with file change -1, charset 0 and UTC on gives 0x200 +
    // 2 + 0 + 0x100 = 0x302.
    return (loaded & ~DWORD(0x1FF)) + change + (set << 4) + (utc ? 0x100u : 0u);
}

int LogLevelIndex(DWORD stored)
{
    return stored <= 3 ? int(stored) : -1;
}

DWORD LogLevelToStore(DWORD loaded, int selection)
{
    return selection < 0 ? loaded : DWORD(selection);
}

int CheckServerName(const RouterSettings& s)
{
    return s.serverName.empty() ? kMsgServerNameEmpty : 0;
}

int CheckHours(DWORD saveHours, DWORD holdHours)
{
    // Either value above 744 hours fails the check.
    return saveHours > kMaxHours || holdHours > kMaxHours ? kMsgHoursRange : 0;
}

int CheckLogPage(const RouterSettings& s)
{
    // A log name is required only when the file-change field is 3.
    if ((s.logFormat & 0xF) == 3 && s.logName.empty())
        return kMsgLogNameEmpty;
    // Sizes from 10 to 1000000 inclusive pass.
    if (s.logSize < 10 || s.logSize > 1000000)
        return kMsgLogSizeRange;
    if (s.logPath.empty())
        return kMsgLogPathEmpty;
    return 0;
}

} // namespace cpl
