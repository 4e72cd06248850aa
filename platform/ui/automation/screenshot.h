// Screenshots of windows as PNG files, for people to look at what the tests and scripts show.
#pragma once
#include <string>

namespace tsl::ui {

class CWnd;

// When TSL_SCREENSHOT_DIR is set: saves the window as <dir>/<name>.png and returns that path;
// otherwise (or on failure) the empty text.
std::string SaveScreenshot(CWnd* wnd, const std::string& name);

} // namespace tsl::ui
