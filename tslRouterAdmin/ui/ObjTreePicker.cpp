/*
 * Builds the administrator's object-tree picker and hands it out as a callback. `AdminPickerLook`
 * fixes the dialog's resource ids, module name and the profile section that keeps its placement.
 * `ObjTreePicker` wraps one modal picker per call. The caller's server, port and current selection
 * go in, and the chosen name and id come back only when the user confirms.
 */
#include "tslRouterAdmin/ui/ObjTreePicker.h"

#include "tslRouterAdmin/res/admin_res.h"
#include "tslRouterAdmin/ui/AdminHelp.h"
#include "tslRouterAdmin/ui/AdminRes.h"

namespace admin {

objtree::PickerLook AdminPickerLook()
{
    objtree::PickerLook look;
    look.variant = objtree::Variant::Admin;
    look.module = "tslRouterAdmin";
    look.templateId = IDD_OBJTREE;
    look.iconId = IDR_MAINFRAME;
    look.bitmapId = IDB_PICKER;
    look.treeId = IDC_OBJTREE;
    look.errorStringId = 119;
    look.placementSection = kPickerSection;
    return look;
}

RouterPicker ObjTreePicker(tsl::ui::AppProfile* profile)
{
    // The lambda keeps only the profile pointer and builds a fresh dialog on each call. `name` and
    // `id` are in-out: they are seeded into the picker and overwritten only on OK, so a cancel
    // leaves the caller's selection untouched.
    return [profile](const std::string& server, int port, std::string& name, std::string& id) {
        objtree::CDlgObjTree picker(AdminPickerLook());
        AttachDialogHelp(picker, {}); // what's-this help, each control's id its help id
        picker.host = server;
        // A port outside 0..65535 becomes 0 rather than wrapping: -1 gives 0, 70000 gives 0, 4000
        // stays 4000.
        picker.port = port >= 0 && port <= 65535 ? std::uint16_t(port) : 0;
        picker.language = LoadText(124);
        picker.profile = profile;
        picker.idPath = id;
        picker.displayPath = name;
        if (picker.DoModal() != tsl::ui::IDOK)
            return false;
        id = picker.idPath;
        name = picker.displayPath;
        return true;
    };
}

} // namespace admin
