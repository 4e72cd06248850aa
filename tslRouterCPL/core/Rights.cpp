/*
 * Provides the rights checks over a replaceable source and runs them in the double-click's order,
 * turning a thrown error code into a message. The system source decides everything from the
 * effective user id, except group membership, which it asks the platform for.
 */
#include "tslRouterCPL/core/Rights.h"

#include "platform/format.h"
#include "platform/rights.h"

#include <string>
#include <unistd.h>
#include <utility>

namespace cpl {

namespace {

class SystemRights : public RightsSource {
public:
    bool IsRunAsAdmin() override { return geteuid() == 0; }
    bool IsProcessElevated() override { return geteuid() == 0; }
    // Root reports high integrity (0x3000); any other user reports medium (0x2000).
    DWORD GetProcessIntegrityLevel() override { return geteuid() == 0 ? kIntegrityHigh : kIntegrityMedium; }
    bool IsUserInAdminGroup() override
    {
        bool admin = false;
        // A nonzero platform code is thrown as the DWORD that DetermineRights catches.
        if (DWORD rc = tsl::ProcessIsAdministrator(admin))
            throw rc;
        return admin;
    }
    bool UacAvailable() override { return true; }
};

std::unique_ptr<RightsSource>& Current()
{
    // Allocated once and never deleted, so the reference stays valid through static destruction.
    static auto* source = new std::unique_ptr<RightsSource>(MakeSystemRights());
    return *source;
}

} // namespace

std::unique_ptr<RightsSource> MakeSystemRights()
{
    return std::make_unique<SystemRights>();
}

RightsSource& Rights()
{
    return *Current();
}

std::unique_ptr<RightsSource> SetRightsSource(std::unique_ptr<RightsSource> source)
{
    // A null argument installs a new system source; the replaced source goes back to the caller.
    return std::exchange(Current(), source ? std::move(source) : MakeSystemRights());
}

bool DetermineRights(RightsSource& source, RightsFlags& flags, std::string& failedMessage)
{
    // Flags are reset first, so a check that throws leaves its flag and all later flags false.
    flags = RightsFlags{};
    // step holds the message format of the check in progress, which the catch fills with the code.
    const char* step = nullptr;
    try {
        // Without UAC only the admin-group check runs.
        if (source.UacAvailable()) {
            flags.uacAvailable = true;
            step = "Get priveleges failed, error = %u";
            flags.runAsAdmin = source.IsRunAsAdmin();
            step = "Get elevation level failed, error = %u";
            flags.processElevated = source.IsProcessElevated();
            step = "Get process integrity level failed, error = %u";
            source.GetProcessIntegrityLevel();
        }
        step = "Get process integrity level failed, error = %u";
        flags.userInAdminGroup = source.IsUserInAdminGroup();
    } catch (DWORD code) {
        failedMessage = tsl::Format(step, code);
        return false;
    }
    return true;
}

} // namespace cpl
