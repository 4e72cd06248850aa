/*
 * Derives the platform's folders from environment variables anew on every call, with no cached
 * state. Every shared folder hangs off MachineRoot. LocalAppDataFolder and TempFolder follow
 * XDG_DATA_HOME and TMPDIR directly.
 */
#include "platform/machine.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace tsl {
namespace fs = std::filesystem;

namespace {

// HOME wins, then the password database entry for the real user, then /tmp when neither gives a
// folder.
fs::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// Accepts only absolute values: a relative or empty variable yields the fallback.
fs::path EnvFolder(const char* name, const fs::path& fallback)
{
    if (const char* v = std::getenv(name); v && *v == '/')
        return v;
    return fallback;
}

} // namespace

fs::path MachineRoot()
{
    if (const char* root = std::getenv("TSL_ROOT"); root && *root)
        return root;
    if (geteuid() == 0)
        return "/var/lib/tessaline";
    return EnvFolder("XDG_STATE_HOME", HomeFolder() / ".local/state") / "tessaline";
}

fs::path EnsureMachineRoot()
{
    fs::path root = MachineRoot();
    std::error_code ec;
    // A creation failure is kept in ec and dropped; the path is returned either way, so callers
    // meet the error on first use.
    fs::create_directories(root, ec);
    return root;
}

fs::path CommonAppDataFolder()
{
    return MachineRoot() / "ProgramData";
}

fs::path PublicDocumentsFolder()
{
    return MachineRoot() / "Users" / "Public" / "Documents";
}

fs::path LocalAppDataFolder()
{
    return EnvFolder("XDG_DATA_HOME", HomeFolder() / ".local/share");
}

fs::path TempFolder()
{
    return EnvFolder("TMPDIR", "/tmp");
}

} // namespace tsl
