/*
 * Sets up fault reporting for the audit assistant. It installs the fault filter and turns on
 * detailed mode, the advanced dialog and screen capture. The support address comes from the
 * registry, with the built-in default when the key cannot be opened.
 */
#include "tslCommon/CrashReport.h"

#include "platform/registry.h"

namespace ZEL {

namespace {

constexpr const char* kSuiteKey = "SOFTWARE\\Zelvant Datentechnik\\tessaline";
constexpr const char* kDefaultSupportUrl = "https://www.zelvant.de";

} // namespace

std::string AuditSupportUrl()
{
    tsl::RegKey key;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kSuiteKey, tsl::KEY_READ) == 0)
        return key.StringOr("SupportURL", kDefaultSupportUrl);
    return kDefaultSupportUrl;
}

void SetupAuditCrashReport()
{
    tsl::BT_InstallSehFilter();
    tsl::BT_SetFlags(tsl::BTF_DETAILEDMODE | tsl::BTF_SHOWADVANCEDUI | tsl::BTF_SCREENCAPTURE); // 49
    const std::string url = AuditSupportUrl();
    tsl::BT_SetSupportURL(url.c_str());
}

} // namespace ZEL
