// The administrator's resources as the views use them. Kept apart from the controls'
// headers, whose colour helpers the resource headers define once more.
#pragma once
#include "tslRouterAdmin/core/AdminRules.h"
#include "tslRouterClient/RouterModel.h"

#include "platform/ui/controls/dragdrop.h"

#include <string>

namespace admin {

std::string LoadText(unsigned id);
router::UiLanguage Language();
// The list's images (32 or 16 pixels, white transparent) and the tree's (magenta
// transparent); made once, on the window thread, for the whole run.
tsl::ui::CImageList& ListImages(int size);
tsl::ui::CImageList& TreeImages();
// Icon 103 of the program, the windows' icon.
tsl::ui::HICON ProgramIcon();
// The cursor of a drop decision: arrow, not allowed, or the two resource cursors.
tsl::ui::HCURSOR DropCursorShape(admin::DropCursor cursor);
// Router fields are shown as cp1252, central-server display names as cp1250.
std::string RouterText(const std::string& bytes);
std::string ServerText(const std::string& bytes);

} // namespace admin
