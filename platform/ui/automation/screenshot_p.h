// Screenshots of widgets, private to the layer and its tests.
#pragma once
#include <string>

class QWidget;

namespace tsl::ui {

// Saves `widget` (QWidget::grab) as `path`; whether it was written.
bool SaveWidgetPng(QWidget* widget, const std::string& path);

} // namespace tsl::ui
