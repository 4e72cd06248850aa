#include "tslProxySRV/ProxySettings.h"

#include <filesystem>

namespace proxy {

namespace {

void ReadText(const tsl::RegKey& key, const char* name, std::size_t limit, std::string& out)
{
    std::string value;
    if (key.GetString(name, value) != tsl::ERROR_SUCCESS)
        return;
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
    ProxySettings s;
    ReadText(key, "CachePath", kPathLimit, s.CachePath);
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
    const std::string_view full = fullPath.substr(0, kPathLimit);
    FullPathText().assign(full.data(), full.size());
    const std::size_t cut = full.find_last_of("/\\");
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

std::string MakeAbsolutePath(std::string_view path)
{
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const bool absolute = (!text.empty() && text[0] == '/') || (text.size() > 1 && text[1] == ':');
    if (!absolute) {
        const std::string_view rest = std::string_view(text).substr(text.rfind("./", 0) == 0 ? 2 : 0);
        std::string joined = ProgramFolder();
        if (joined.empty() || joined.back() != '/')
            joined += '/';
        joined.append(rest);
        text.swap(joined);
    }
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

} // namespace proxy
