// The machine root: all platform state (registry, services, event log, ProgramData) lives
// below one folder, so that a test or a demo can run a whole throw-away machine.
#pragma once
#include <filesystem>

namespace tsl {

// $TSL_ROOT when set, else /var/lib/tessaline for root and
// $XDG_STATE_HOME/tessaline (default ~/.local/state/tessaline) otherwise.
// Read anew at every call, so a test may point it elsewhere.
std::filesystem::path MachineRoot();

// MachineRoot(), created with its parents when missing (mode 0755).
std::filesystem::path EnsureMachineRoot();

// Shell folders of the stand-in.
std::filesystem::path CommonAppDataFolder();   // <root>/ProgramData
std::filesystem::path PublicDocumentsFolder(); // <root>/Users/Public/Documents
std::filesystem::path LocalAppDataFolder();    // $XDG_DATA_HOME, default ~/.local/share
std::filesystem::path TempFolder();            // $TMPDIR, default /tmp

} // namespace tsl
