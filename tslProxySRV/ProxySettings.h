// The proxy's settings from the registry, its program identity, and the path operations that
// turn configured folders into absolute ones.
#pragma once
#include "platform/registry.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace proxy {

inline constexpr char kProxyParametersKey[] = "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters";
inline constexpr char kProxyServiceName[] = "tslProxy";

// Limits of text values in bytes, the terminating zero included.
inline constexpr std::size_t kPathLimit = 260;
inline constexpr std::size_t kServerNameLimit = 64;
inline constexpr std::size_t kObjectTextLimit = 256;

struct ProxySettings {
    std::string CachePath;
    std::string ServerName = "127.0.0.1";
    tsl::DWORD ServerPort = 55555;
    std::string ObjID;
    std::string ObjName;
    std::string LogPath;
    std::string LogName;
    std::string LogCmd;
    tsl::DWORD LogFormat = 0;
    tsl::DWORD LogLevel = 0;
    tsl::DWORD LogSize = 0;
    std::string StatisticPath;
    std::string StatisticName;
    std::string StatisticCmd;
    tsl::DWORD StatisticFormat = 0;
    tsl::DWORD StatisticSize = 0;
    // A CachePath too long for its limit: it counts as missing, but the start refuses it rather
    // than quietly using the default folder.
    std::string CachePathTooLong;
};

// Opens the key for query: the open error (record untouched), or 0 after reading every value;
// a missing value, one of another type or a text that does not fit its limit takes its default.
tsl::LONG ReadProxySettings(ProxySettings& settings, std::string_view keyPath = kProxyParametersKey);

// The process-wide record: written by OnInit (and by tests) before the workers start, read
// afterwards. Never destroyed, so detached sessions may read it until the process ends.
ProxySettings& Settings();

// Name and file version of the running program (log header, HELO, the greeting of updates).
struct ProgramIdentity {
    std::string name = "tslProxy";
    int version[4] = {0, 0, 0, 0};
};
ProgramIdentity& Program();

// The program's full path and its folder (without a trailing separator).
void SetProgramPath(std::string_view fullPath);
const std::string& ProgramFullPath();
const std::string& ProgramFolder();

// The folder of the program's data below the machine root ("<root>/cache/tslProxy"): what a
// relative or empty CachePath is taken against, never the installed program's own folder.
std::string ProgramDataFolder();

// A path that begins with "\" or "/" or whose second character is ":" is kept; otherwise a
// leading "./" (or ".\") is dropped and the rest joined to the program's data folder. "\"
// counts as a separator; "." and ".." segments are resolved.
std::string MakeAbsolutePath(std::string_view path);
// Appends "/" unless the text ends with "/" or "\".
void AddTrailingSeparator(std::string& text);
// The absolute cache folder with its trailing separator (CachePath, empty = the data folder).
std::string ResolveCachePath();
// Makes the cache folder when missing; empty when it can be used, else why not ("it is a
// file", ...). A resolved path longer than the limit of paths is refused too.
std::string PrepareCacheFolder(const std::string& folder);

} // namespace proxy
