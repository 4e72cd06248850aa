// The administrator's resources as the views use them. Kept apart from the controls'
// headers, whose colour helpers the resource headers define once more.
#pragma once
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterClient/RouterModel.h"

#include <QCursor>
#include <QIcon>

#include <string>

namespace admin {

std::string LoadText(unsigned id);
UiLanguage Language();
// The list's images (32 or 16 pixels, white transparent) and the tree's (magenta
// transparent), by index.
QIcon ListIcon(int size, int index);
QIcon TreeIcon(int index);
// Icon 103 of the program, the windows' icon.
QIcon ProgramIcon();
// The cursor of a drop decision: arrow, not allowed, or the two resource cursors.
QCursor DropCursorShape(admin::DropCursor cursor);
// Router fields are shown as cp1252, central-server display names as cp1250.
std::string RouterText(const std::string& bytes);
std::string ServerText(const std::string& bytes);

} // namespace admin
