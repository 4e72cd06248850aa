// The four rights checks of the applet over a seam. On this platform root is the elevated
// administrator and a member of the configured administrators group (platform/rights.h) is
// "in the admin group" without being elevated, as an administrator with a filtered token.
#pragma once
#include "platform/winerror.h"

#include <functional>
#include <string>
#include <memory>

namespace cpl {

using tsl::DWORD;

// Integrity levels as the process token reports them.
inline constexpr DWORD kIntegrityMedium = 0x2000;
inline constexpr DWORD kIntegrityHigh = 0x3000;

// What the checks ask of the system. Each call throws the Windows number (a DWORD) when a
// system call fails.
class RightsSource {
public:
    virtual ~RightsSource() = default;
    virtual bool IsRunAsAdmin() = 0;
    virtual bool IsProcessElevated() = 0;
    virtual DWORD GetProcessIntegrityLevel() = 0;
    virtual bool IsUserInAdminGroup() = 0;
    // "Windows 6.0 or later": the elevated handler road exists.
    virtual bool UacAvailable() = 0;
};

// The process's own credentials.
std::unique_ptr<RightsSource> MakeSystemRights();

// The seam: the source the applet asks (the system's unless a test set another).
RightsSource& Rights();
// Null restores the system's; returns the source it replaced.
std::unique_ptr<RightsSource> SetRightsSource(std::unique_ptr<RightsSource> source);

// The flags a double-click determines.
struct RightsFlags {
    bool uacAvailable = false;
    bool runAsAdmin = false;
    bool processElevated = false;
    bool userInAdminGroup = false;
};

// Runs the checks in the double-click's order. When one throws, `failedMessage` gets the
// message text to show (with the error in decimal) and the result is false.
bool DetermineRights(RightsSource& source, RightsFlags& flags, std::string& failedMessage);

} // namespace cpl
