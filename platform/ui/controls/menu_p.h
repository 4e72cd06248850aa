// Menus as Qt menus, private to the layer and its tests.
#pragma once
#include "platform/ui/controls/menu.h"

class QAction;
class QMenu;
class QWidget;

namespace tsl::ui::detail {

// The items of `menu` as a Qt menu; each command item's action carries its id.
QMenu* BuildQMenu(const CMenu& menu, QWidget* parent);

// The command id an action of a built menu carries (0 for none).
UINT ActionCommandId(const QAction* action);

} // namespace tsl::ui::detail
