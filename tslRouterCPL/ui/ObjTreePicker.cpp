/*
 * Fills the picker look for the applet: its variant, the module holding the picker's dialog, icon,
 * bitmap and tree, and the server error text.
 */
#include "tslRouterCPL/ui/ObjTreePicker.h"

#include "tslObjTree/res/objtree_res.h"
#include "tslRouterCPL/res/resource.h"

namespace cpl {

objtree::PickerLook AppletLook()
{
    objtree::PickerLook look;
    look.variant = objtree::Variant::Applet;
    look.module = "tslRouter.cpl";
    look.templateId = IDD_OBJTREE;
    look.iconId = IDI_APPLET;
    look.bitmapId = IDB_OBJTREE;
    look.treeId = IDC_OBJTREE;
    look.errorFormat = "Server Fehler %d";
    look.errorCaption = "tessaline";
    return look;
}

} // namespace cpl
