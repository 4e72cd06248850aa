#include "tslRouterAdmin/core/AdminSettings.h"

#include "platform/registry.h"

namespace {

constexpr std::size_t kDecodeChars = 64;
constexpr std::size_t kEncodeBuffer = 128;

std::string Join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }

} // namespace

CRegistryProfile::CRegistryProfile(std::string registryKey, std::string profileName)
    : key_("Software\\" + registryKey + "\\" + profileName)
{
}

int CRegistryProfile::GetInt(std::string_view section, std::string_view name, int fallback)
{
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_CURRENT_USER, Join(key_, section), tsl::KEY_READ) != tsl::ERROR_SUCCESS)
        return fallback;
    return int(key.DwordOr(name, tsl::DWORD(fallback)));
}

std::string CRegistryProfile::GetString(std::string_view section, std::string_view name, std::string_view fallback)
{
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_CURRENT_USER, Join(key_, section), tsl::KEY_READ) != tsl::ERROR_SUCCESS)
        return std::string(fallback);
    return key.StringOr(name, fallback);
}

bool CRegistryProfile::WriteInt(std::string_view section, std::string_view name, int value)
{
    tsl::RegKey key;
    return key.Create(tsl::HKEY_CURRENT_USER, Join(key_, section)) == tsl::ERROR_SUCCESS &&
           key.SetDword(name, tsl::DWORD(value)) == tsl::ERROR_SUCCESS;
}

bool CRegistryProfile::WriteString(std::string_view section, std::string_view name, std::string_view value)
{
    tsl::RegKey key;
    return key.Create(tsl::HKEY_CURRENT_USER, Join(key_, section)) == tsl::ERROR_SUCCESS &&
           key.SetString(name, value) == tsl::ERROR_SUCCESS;
}

AdminSettings LoadAdminSettings(IProfile& p, LetterKey key)
{
    AdminSettings s;
    const std::string user = p.GetString(kAdminSection, "User", kDefaultEncodedUser);
    s.user = user.empty() ? std::string() : DecodeLetters(kDecodeChars, user, key);
    const std::string password = p.GetString(kAdminSection, "Password", kDefaultEncodedPassword);
    s.password = password.empty() ? std::string() : DecodeLetters(kDecodeChars, password, key);
    s.serverName = p.GetString(kAdminSection, "ServerName", s.serverName);
    s.serverPort = p.GetInt(kAdminSection, "ServerPort", s.serverPort);
    s.routerObjId = p.GetString(kAdminSection, "RouterObjID", "");
    s.routerObjName = p.GetString(kAdminSection, "RouterObjName", "");
    s.eventPort = p.GetInt(kAdminSection, "EventPort", s.eventPort);
    return s;
}

void SaveAdminSettings(IProfile& p, const AdminSettings& s, LetterKey key)
{
    p.WriteString(kAdminSection, "ServerName", s.serverName);
    p.WriteInt(kAdminSection, "ServerPort", s.serverPort);
    p.WriteString(kAdminSection, "User", EncodeLetters(kEncodeBuffer, s.user, key));
    p.WriteString(kAdminSection, "Password", EncodeLetters(kEncodeBuffer, s.password, key));
    p.WriteString(kAdminSection, "RouterObjID", s.routerObjId);
    p.WriteString(kAdminSection, "RouterObjName", s.routerObjName);
    p.WriteInt(kAdminSection, "EventPort", s.eventPort);
}

FrameLayout LoadFrameLayout(IProfile& p)
{
    FrameLayout l;
    l.window.top = p.GetInt(kAdminSection, "Top", l.window.top);
    l.window.left = p.GetInt(kAdminSection, "Left", l.window.left);
    l.window.bottom = p.GetInt(kAdminSection, "Bottom", l.window.bottom);
    l.window.right = p.GetInt(kAdminSection, "Right", l.window.right);
    l.high = p.GetInt(kAdminSection, "High", l.high);
    l.treeWidth = p.GetInt(kAdminSection, "TWidth", l.treeWidth);
    l.listWidth = p.GetInt(kAdminSection, "IWidth", l.listWidth);
    return l;
}

void SaveFrameLayout(IProfile& p, const FrameLayout& l)
{
    p.WriteInt(kAdminSection, "Top", l.window.top);
    p.WriteInt(kAdminSection, "Left", l.window.left);
    p.WriteInt(kAdminSection, "Bottom", l.window.bottom);
    p.WriteInt(kAdminSection, "Right", l.window.right);
    p.WriteInt(kAdminSection, "High", l.high);
    p.WriteInt(kAdminSection, "TWidth", l.treeWidth);
    p.WriteInt(kAdminSection, "IWidth", l.listWidth);
}

ColumnLayout LoadColumnLayout(IProfile& p, std::string_view prefix, std::size_t columnCount)
{
    const std::string base(prefix);
    ColumnLayout l;
    l.order = admin::ParseColumnOrder(p.GetString(kAdminSection, base + "ColOrder", ""), columnCount);
    l.widths = admin::ParseColumnWidths(p.GetString(kAdminSection, base + "ColWidth", ""), columnCount);
    return l;
}

void SaveColumnLayout(IProfile& p, std::string_view prefix, const std::vector<int>& order,
                      const std::vector<int>& widths)
{
    const std::string base(prefix);
    p.WriteString(kAdminSection, base + "ColOrder", admin::FormatColumnNumbers(order));
    p.WriteString(kAdminSection, base + "ColWidth", admin::FormatColumnNumbers(widths));
}
