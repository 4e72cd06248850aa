// The frame's Qt side, private to the layer and its tests: the actions that stand for commands.
#pragma once
#include "platform/ui/framework/frame.h"

#include <QAction>

#include <vector>

namespace tsl::ui {

// Every use of a command in `frame`: menu items, tool buttons, accelerators.
std::vector<QAction*> CommandActions(const CFrameWnd& frame, UINT id);
// Makes `action` a use of command `id`: triggering it runs the command, and the command's
// updates reach it.
void RegisterCommandAction(CFrameWnd& frame, QAction* action, UINT id);
// The button of command `id` on `bar`; null when none.
QAction* ButtonAction(const CToolBar& bar, UINT id);

} // namespace tsl::ui
