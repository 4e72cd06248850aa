// What a double-click on the applet's item does around its settings dialog, in order: DPI
// factor, rights checks, language, first use of the settings key, control 131, the dialog,
// control 132 (OK) or 133 (any other end), and "Value" 3 for the service handler.
#pragma once
#include "tslRouterCPL/core/Rights.h"

#include <functional>
#include <string>

namespace cpl {

// Process-wide values a double-click sets and the dialog and pages read.
struct AppletState {
    double dpiFactor = 1.0;
    RightsFlags rights;
    std::string modulePath;   // the applet file
    std::string internalName; // of its version resource, for the dialog's caption
    int fileVersion[4] = {};
};
AppletState& Applet();

struct DoubleClickHooks {
    std::function<int()> logicalDpi;                  // the screen's resolution
    std::function<void()> initLocale;                 // language of the resources
    std::function<int(const AppletState&)> runDialog; // the dialog's end code
    std::function<void(const std::string&)> message;  // a failed rights check
};

inline constexpr int kIdOk = 1;

// 0 after the dialog ran, 1 when a rights check failed (no dialog, no control, no "Value").
int DoubleClick(const DoubleClickHooks& hooks);

} // namespace cpl
