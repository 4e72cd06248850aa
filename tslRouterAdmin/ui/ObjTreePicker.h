// The administrator's router picker: the object picker of the applet in its resizable form,
// its placement kept in the profile under "ObjTree".
#pragma once
#include "tslRouterAdmin/ui/AdminDialogs.h"
#include "tslObjTree/ui/CDlgObjTree.h"

namespace admin {

inline constexpr const char* kPickerSection = "ObjTree";

// Template 144, icon 103, bitmap 145, tree 1020, message 119 for a failed root listing.
objtree::PickerLook AdminPickerLook();

// The picker as the connect and preference dialogs call it, with what's-this help for its
// controls. `profile` null: the application's profile keeps the placement.
RouterPicker ObjTreePicker(tsl::ui::AppProfile* profile = nullptr);

} // namespace admin
