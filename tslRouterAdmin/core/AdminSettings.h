// The administrator's per-user settings: the profile section "Settings" below
// HKEY_CURRENT_USER\Software\Zelvant Datentechnik\tessaline\tslRouterAdmin, the
// connection values, the frame's layout and the list's column layouts.
#pragma once
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterClient/LetterCode.h"
#include "platform/uibase/profile.h"
#include "platform/uibase/windef.h"

#include <string>
#include <string_view>

namespace admin {

// Integers and texts by section and name, as the application's profile offers them.
class IProfile {
public:
    virtual ~IProfile() = default;
    virtual int GetInt(std::string_view section, std::string_view name, int fallback) = 0;
    virtual std::string GetString(std::string_view section, std::string_view name, std::string_view fallback) = 0;
    virtual bool WriteInt(std::string_view section, std::string_view name, int value) = 0;
    virtual bool WriteString(std::string_view section, std::string_view name, std::string_view value) = 0;
};

inline constexpr const char* kAdminRegistryKey = "Zelvant Datentechnik\\tessaline";
inline constexpr const char* kAdminProfileName = "tslRouterAdmin";
inline constexpr const char* kAdminSection = "Settings";

// The application profile of the window base (platform/uibase/profile.h) behind IProfile:
// HKCU\Software\<registry key>\<profile name>\<section>, integers as REG_DWORD and texts as
// REG_SZ.
class CRegistryProfile final : public IProfile {
public:
    CRegistryProfile(std::string registryKey = kAdminRegistryKey, std::string profileName = kAdminProfileName);
    int GetInt(std::string_view section, std::string_view name, int fallback) override;
    std::string GetString(std::string_view section, std::string_view name, std::string_view fallback) override;
    bool WriteInt(std::string_view section, std::string_view name, int value) override;
    bool WriteString(std::string_view section, std::string_view name, std::string_view value) override;
    std::string KeyPath() const { return profile_.ProfileKeyPath(); }

private:
    tsl::ui::AppProfile profile_;
};

struct AdminSettings {
    std::string user;     // decoded
    std::string password; // decoded; never logged
    std::string serverName = "localhost";
    int serverPort = 55555;
    std::string routerObjId;
    std::string routerObjName;
    int eventPort = 55556;
};

// The built-in encoded defaults of User and Password: empty.
inline constexpr const char* kDefaultEncodedUser = "";
inline constexpr const char* kDefaultEncodedPassword = "";

AdminSettings LoadAdminSettings(IProfile& profile, router::LetterKey key = router::LoadLetterKey());
// Writes the seven values in their order; the password in its encoded form. They go to the
// user's own registry hive, which the registry keeps private: no file mode is touched here.
void SaveAdminSettings(IProfile& profile, const AdminSettings& settings,
                       router::LetterKey key = router::LoadLetterKey());

struct FrameLayout {
    tsl::ui::CRect window{50, 50, 600, 400};
    int high = 100;
    int treeWidth = 200;
    int listWidth = 250;
};
inline constexpr int kSplitterMinimum = 50;

FrameLayout LoadFrameLayout(IProfile& profile);
void SaveFrameLayout(IProfile& profile, const FrameLayout& layout);

// The list's column layouts: prefix "Job" or "Prt".
struct ColumnLayout {
    std::optional<std::vector<int>> order; // applied only when a permutation
    std::vector<int> widths;               // in column order, as far as the text is good
};
ColumnLayout LoadColumnLayout(IProfile& profile, std::string_view prefix, std::size_t columnCount);
void SaveColumnLayout(IProfile& profile, std::string_view prefix, const std::vector<int>& order,
                      const std::vector<int>& widths);

} // namespace admin
