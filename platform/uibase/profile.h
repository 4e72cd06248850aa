// The application's profile: per-user settings in the registry under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>, as the windowed programs
// keep them. No Qt here.
#pragma once
#include "platform/uibase/windef.h"
#include "platform/uibase/uitypes.h"

#include <string>
#include <vector>

namespace tsl::ui {

class AppProfile {
public:
    // The company part of the key ("Zelvant Datentechnik\tessaline"); until it is set the
    // profile reads defaults and writes nothing.
    void SetRegistryKey(const char* key);
    void SetProfileName(const char* name) { profileName_ = name ? name : ""; }
    // "Software\<registry key>\<profile name>", empty until the registry key is set.
    std::string ProfileKeyPath() const;

    // A missing value, or one of another type, gives the default. Texts are UTF-8.
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    std::string GetProfileString(const char* section, const char* entry, const char* defaultValue = "") const;
    bool GetProfileBinary(const char* section, const char* entry, std::vector<BYTE>& data) const;
    // A null entry removes the whole section; a null value removes the entry.
    BOOL WriteProfileInt(const char* section, const char* entry, int value);
    BOOL WriteProfileString(const char* section, const char* entry, const char* value);
    BOOL WriteProfileBinary(const char* section, const char* entry, const BYTE* data, UINT size);

protected:
    std::string profileName_; // the application's own, unless set before (CWinApp)

private:
    std::string registryKey_;
};

} // namespace tsl::ui
