/*
 * Reads the proxy's registry values into a fresh record, which replaces the caller's record only
 * when the key opens. The process-wide settings, program identity and program path are kept in
 * statics that are never freed. The path helpers turn a configured cache folder into an absolute
 * one: MakeAbsolutePath normalizes separators and joins relative paths to the data folder, and
 * ResolveCachePath adds the trailing separator. PrepareCacheFolder then checks that the nearest
 * existing ancestor is a folder before creating the path.
 */
#include "tslProxySRV/ProxySettings.h"

#include "platform/format.h"
#include "platform/machine.h"
#include "platform/winerror.h"
#include "tslCommon/Paths.h"

#include <filesystem>
#include <sys/stat.h>

namespace proxy {

namespace {

void ReadText(const tsl::RegKey& key, const char* name, std::size_t limit, std::string& out)
{
    std::string value;
    if (key.GetString(name, value) != tsl::ERROR_SUCCESS)
        return;
    // The limit counts a terminating zero. With kPathLimit 260, a value of 259 bytes fits, while
    // one of 260 is dropped and the default stays.
    if (value.size() + 1 > limit)
        return; // does not fit: counts as missing
    out = std::move(value);
}

void ReadNumber(const tsl::RegKey& key, const char* name, tsl::DWORD& out)
{
    tsl::DWORD value = 0;
    if (key.GetDword(name, value) == tsl::ERROR_SUCCESS)
        out = value;
}

std::string& FullPathText()
{
    static auto* text = new std::string();
    return *text;
}

std::string& FolderText()
{
    static auto* text = new std::string();
    return *text;
}

} // namespace

tsl::LONG ReadProxySettings(ProxySettings& settings, std::string_view keyPath)
{
    tsl::RegKey key;
    if (tsl::LONG rc = key.Open(tsl::HKEY_LOCAL_MACHINE, keyPath, tsl::KEY_QUERY_VALUE))
        return rc;
    // Reading into a fresh record means that values missing from the registry return to the
    // ProxySettings defaults instead of keeping earlier ones.
    ProxySettings s;
    ReadText(key, "CachePath", kPathLimit, s.CachePath);
    // CachePath is read a second time so the too-long text is kept for the start's refusal, even
    // though CachePath itself stayed empty.
    if (std::string value; key.GetString("CachePath", value) == tsl::ERROR_SUCCESS && value.size() + 1 > kPathLimit)
        s.CachePathTooLong = value;
    ReadText(key, "ServerName", kServerNameLimit, s.ServerName);
    ReadNumber(key, "ServerPort", s.ServerPort);
    ReadText(key, "ObjID", kObjectTextLimit, s.ObjID);
    ReadText(key, "ObjName", kObjectTextLimit, s.ObjName);
    ReadText(key, "LogPath", kPathLimit, s.LogPath);
    ReadText(key, "LogName", kPathLimit, s.LogName);
    ReadText(key, "LogCmd", kPathLimit, s.LogCmd);
    ReadNumber(key, "LogFormat", s.LogFormat);
    ReadNumber(key, "LogLevel", s.LogLevel);
    ReadNumber(key, "LogSize", s.LogSize);
    ReadText(key, "StatisticPath", kPathLimit, s.StatisticPath);
    ReadText(key, "StatisticName", kPathLimit, s.StatisticName);
    ReadText(key, "StatisticCmd", kPathLimit, s.StatisticCmd);
    ReadNumber(key, "StatisticFormat", s.StatisticFormat);
    ReadNumber(key, "StatisticSize", s.StatisticSize);
    settings = std::move(s);
    return tsl::ERROR_SUCCESS;
}

ProxySettings& Settings()
{
    static auto* settings = new ProxySettings();
    return *settings;
}

ProgramIdentity& Program()
{
    static auto* identity = new ProgramIdentity();
    return *identity;
}

void SetProgramPath(std::string_view fullPath)
{
    // The path is cut to kPathLimit bytes before it is stored and split.
    const std::string_view full = fullPath.substr(0, kPathLimit);
    FullPathText().assign(full.data(), full.size());
    const std::size_t cut = full.find_last_of("/\\");
    // Example: "/opt/p/tslProxy" gives the folder "/opt/p", "/tslProxy" gives "/" so that the root
    // is not lost, and a bare name gives an empty folder.
    if (cut == std::string_view::npos)
        FolderText().clear();
    else if (cut == 0)
        FolderText() = "/";
    else
        FolderText().assign(full.data(), cut);
}

const std::string& ProgramFullPath()
{
    return FullPathText();
}

const std::string& ProgramFolder()
{
    return FolderText();
}

std::string ProgramDataFolder()
{
    return (tsl::MachineRoot() / "cache" / kProxyServiceName).lexically_normal().string();
}

std::string MakeAbsolutePath(std::string_view path)
{
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const bool absolute = (!text.empty() && text[0] == '/') || (text.size() > 1 && text[1] == ':');
    if (!absolute) {
        // rfind("./", 0) tests only the start. Backslashes are already '/', so ".\" is dropped
        // too. Example: "./data" with the data folder "/m/cache/tslProxy" becomes
        // "/m/cache/tslProxy/data".
        const std::string_view rest = std::string_view(text).substr(text.rfind("./", 0) == 0 ? 2 : 0);
        std::string joined = ProgramDataFolder();
        if (joined.empty() || joined.back() != '/')
            joined += '/';
        joined.append(rest);
        text.swap(joined);
    }
    // lexically_normal resolves "." and ".." by text alone, without touching the disk, so
    // "/a/b/../c" becomes "/a/c".
    std::string full = std::filesystem::path(text).lexically_normal().string();
    // A folder path keeps no trailing separator of its own; AddTrailingSeparator adds one.
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

void AddTrailingSeparator(std::string& text)
{
    if (text.empty() || (text.back() != '\\' && text.back() != '/'))
        text += '/';
}

std::string ResolveCachePath()
{
    std::string path = MakeAbsolutePath(Settings().CachePath);
    AddTrailingSeparator(path);
    return path;
}

std::string PrepareCacheFolder(const std::string& folder)
{
    // The length is measured on the text as given, with any trailing separator included.
    if (folder.size() > kPathLimit)
        return tsl::Format("its path is longer than %d characters", static_cast<int>(kPathLimit));
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The nearest part of the path that exists must be a folder.
    for (std::string part = path; !part.empty();) {
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                break;
            return part == path ? std::string("it is a file") : tsl::Format("it lies below the file '%s'", part);
        }
        const std::size_t cut = part.find_last_of('/');
        // At a cut at 0 the walk ends without a stat of "/". When no part exists, the whole path
        // is created below.
        part = cut == std::string::npos || cut == 0 ? std::string() : part.substr(0, cut);
    }
    // An existing folder is not an error, so a cache folder that is already present passes.
    if (const std::uint32_t rc = ZEL::CreateDirectories(path); rc != 0 && rc != tsl::ERROR_ALREADY_EXISTS)
        return "it can't be created: error " + tsl::ErrorCodeText(rc);
    return {};
}

} // namespace proxy
