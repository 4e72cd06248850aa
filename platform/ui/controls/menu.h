// Menus: items with command ids, texts ("&" mnemonics, "\t" before the accelerator text),
// grey and check states and sub-menus, loaded from the compiled menu resources or built by
// hand. A popup is tracked through a menu tracker that tests replace, so that they can read
// the items' states and pick a command without a blocking menu.
#pragma once
#include "platform/uibase/resources.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/core/wnd.h"

#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct HMENU__;
using HMENU = HMENU__*;

namespace detail {
struct MenuNode;
}

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }

    BOOL CreatePopupMenu();
    // From the module's menu resource in the UI language (a null module: the resource handle).
    BOOL LoadMenu(UINT id, HINSTANCE module = nullptr);
    BOOL LoadMenuIndirect(const MenuTemplate& menu);
    BOOL DestroyMenu();

    // MF_STRING, MF_SEPARATOR or MF_POPUP (then `idOrPopup` is the sub-menu's handle, which
    // this menu shares from now on), with MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_HELP.
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);

    int GetMenuItemCount() const;
    // The command of the item at `pos`: 0 for a separator, UINT(-1) for a sub-menu or none.
    UINT GetMenuItemID(int pos) const;
    // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP (a sub-menu's item count in
    // the high byte); UINT(-1) when there is no such item. MF_BYCOMMAND searches sub-menus.
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuString(UINT item, std::string& text, UINT flags) const;
    CMenu* GetSubMenu(int pos) const;
    // Previous state (MF_ENABLED, MF_GRAYED or MF_DISABLED bits), or UINT(-1) for no item.
    UINT EnableMenuItem(UINT item, UINT enable);

    // Shows the menu at the screen point. With TPM_RETURNCMD: the chosen command, 0 for none,
    // and the owner hears nothing. Without: TRUE when a command was chosen, which reaches the
    // owner afterwards as a posted WM_COMMAND.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

    detail::MenuNode* Node() const { return node_.get(); }

private:
    friend struct detail::MenuNode;
    void Adopt(std::shared_ptr<detail::MenuNode> node);
    std::shared_ptr<detail::MenuNode> node_;
    bool wrapper_ = false; // the object of a sub-menu: owned by its node
};

// The real tracker runs a menu of the platform; tests put their own in.
class MenuTracker {
public:
    virtual ~MenuTracker() = default;
    // The chosen command id, 0 for none. `menu` is the tracked popup with its current states.
    virtual UINT Track(CMenu& menu, UINT flags, POINT screen, CWnd* owner) = 0;
};
// Installs a tracker (null: the real one); returns the previous one.
MenuTracker* SetMenuTracker(MenuTracker* tracker);

} // namespace tsl::ui
