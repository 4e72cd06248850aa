// Screenshots of windows as PNG files, for people to look at what the tests and scripts show.
#pragma once
#include "platform/uibase/windef.h"

#include <string>

class QWidget;

namespace tsl::ui {

class CWnd;

// Saves `widget` (QWidget::grab) as `path`; whether it was written.
bool SaveWidgetPng(QWidget* widget, const std::string& path);
// When TSL_SCREENSHOT_DIR is set: saves the window as <dir>/<name>.png and returns that path;
// otherwise (or on failure) the empty text.
std::string SaveScreenshot(QWidget* widget, const std::string& name);
std::string SaveScreenshot(CWnd* wnd, const std::string& name);
std::string SaveScreenshot(HWND hwnd, const std::string& name);

} // namespace tsl::ui
