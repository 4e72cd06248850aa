// The applet's router object picker: the shared picker with the picker's own dialog and
// pictures, compiled into the applet's module, and the applet's icon and error text.
#pragma once
#include "tslObjTree/ui/CDlgObjTree.h"

namespace cpl {

// Module "tslRouter.cpl", template 1521, icon 100, bitmap 107, tree 1534, "Server Fehler %d"
// titled "tessaline".
objtree::PickerLook AppletLook();

} // namespace cpl
