/*
 * Wraps the window base's application profile behind IProfile and reads and writes the
 * administrator's connection settings, frame layout and column layouts in one section through any
 * IProfile. Each loader passes the struct's own default as fallback, so a value missing from the
 * profile keeps that default, and each saver writes the same names that the matching loader reads.
 * User name and password are stored encoded with the given LetterKey and decoded on load.
 */
#include "tslRouterAdmin/core/AdminSettings.h"

namespace admin {

using namespace router;

namespace {

// Sizes handed to DecodeLetters and EncodeLetters as their first argument; the encode size is
// twice the decode size.
constexpr std::size_t kDecodeChars = 64;
constexpr std::size_t kEncodeBuffer = 128;

} // namespace

CRegistryProfile::CRegistryProfile(std::string registryKey, std::string profileName)
{
    profile_.SetRegistryKey(registryKey.c_str());
    profile_.SetProfileName(profileName.c_str());
}

int CRegistryProfile::GetInt(std::string_view section, std::string_view name, int fallback)
{
    // The std::string copies give the profile calls the terminating null that a string_view need
    // not have.
    return int(profile_.GetProfileInt(std::string(section).c_str(), std::string(name).c_str(), fallback));
}

std::string CRegistryProfile::GetString(std::string_view section, std::string_view name, std::string_view fallback)
{
    return profile_.GetProfileString(std::string(section).c_str(), std::string(name).c_str(),
                                     std::string(fallback).c_str());
}

bool CRegistryProfile::WriteInt(std::string_view section, std::string_view name, int value)
{
    return profile_.WriteProfileInt(std::string(section).c_str(), std::string(name).c_str(), value);
}

bool CRegistryProfile::WriteString(std::string_view section, std::string_view name, std::string_view value)
{
    return profile_.WriteProfileString(std::string(section).c_str(), std::string(name).c_str(),
                                       std::string(value).c_str());
}

AdminSettings LoadAdminSettings(IProfile& p, LetterKey key)
{
    AdminSettings s;
    const std::string user = p.GetString(kAdminSection, "User", kDefaultEncodedUser);
    // An empty stored text gives an empty value without decoding; anything else is decoded with
    // the key.
    s.user = user.empty() ? std::string() : DecodeLetters(kDecodeChars, user, key);
    const std::string password = p.GetString(kAdminSection, "Password", kDefaultEncodedPassword);
    s.password = password.empty() ? std::string() : DecodeLetters(kDecodeChars, password, key);
    // The fallbacks are the AdminSettings defaults, so an unset ServerName, ServerPort or
    // EventPort keeps them, while RouterObjID and RouterObjName default to empty.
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
    // User and password are always passed through the encoder on save, even when empty, while
    // loading skips decoding an empty text.
    p.WriteString(kAdminSection, "User", EncodeLetters(kEncodeBuffer, s.user, key));
    p.WriteString(kAdminSection, "Password", EncodeLetters(kEncodeBuffer, s.password, key));
    p.WriteString(kAdminSection, "RouterObjID", s.routerObjId);
    p.WriteString(kAdminSection, "RouterObjName", s.routerObjName);
    p.WriteInt(kAdminSection, "EventPort", s.eventPort);
}

FrameLayout LoadFrameLayout(IProfile& p)
{
    FrameLayout l;
    // Each value falls back to its FrameLayout default and is taken as stored, with no check
    // against any minimum here.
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
    // These are the names LoadFrameLayout reads, written in the same order.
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
    // The names are the prefix followed by "ColOrder" or "ColWidth", such as "JobColOrder"; a
    // missing value reads as empty, which gives no order and no widths.
    l.order = admin::ParseColumnOrder(p.GetString(kAdminSection, base + "ColOrder", ""), columnCount);
    l.widths = admin::ParseColumnWidths(p.GetString(kAdminSection, base + "ColWidth", ""), columnCount);
    return l;
}

void SaveColumnLayout(IProfile& p, std::string_view prefix, const std::vector<int>& order,
                      const std::vector<int>& widths)
{
    const std::string base(prefix);
    // Written in the comma-ended form that LoadColumnLayout parses; order and widths are written
    // as given, with no permutation check on save.
    p.WriteString(kAdminSection, base + "ColOrder", admin::FormatColumnNumbers(order));
    p.WriteString(kAdminSection, base + "ColWidth", admin::FormatColumnNumbers(widths));
}

} // namespace admin
