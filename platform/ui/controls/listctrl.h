// The list control in report view: a tree view without root decoration over a model of our
// own (listctrl_p.h). The same control serves the administrator's job and printer lists (extended selection,
// movable headers, drag start) and the audit assistant's result list (single selection):
// the styles choose.
#pragma once
#include "platform/uibase/styles.h"
#include "platform/uibase/uitypes.h"
#include "platform/ui/core/wnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

// Extended styles of the list control.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_CUT = 0x0004;
inline constexpr UINT LVIS_DROPHILITED = 0x0008;

inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;

inline constexpr UINT LVFI_PARAM = 0x0001;
inline constexpr UINT LVFI_STRING = 0x0002;

inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;

inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;

inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMICON = 0x0002;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
inline constexpr UINT LVHT_ABOVE = 0x0008;
inline constexpr UINT LVHT_BELOW = 0x0010;
inline constexpr UINT LVHT_TORIGHT = 0x0020;
inline constexpr UINT LVHT_TOLEFT = 0x0040;
// Ours: with LVHT_NOWHERE, the point is inside the rows' area but below the last row (the
// drop "at the end" place of a report list).
inline constexpr UINT LVHT_EX_BELOWROWS = 0x00010000;

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
using NM_LISTVIEW = NMLISTVIEW;

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
    UINT uKeyFlags = 0;
};

struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = 0;
};

struct LVFINDINFO {
    UINT flags = 0;
    const char* psz = nullptr;
    LPARAM lParam = 0;
};

// The colours of one cell, CLR_DEFAULT for the control's own; stands in for custom draw.
struct ListItemColors {
    COLORREF text = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
};
using ListColorCallback = std::function<ListItemColors(int row, int subItem, DWORD_PTR itemData)>;

class CImageList;

namespace detail {
struct ListCtrlPrivate;
}

// The list control. Client coordinates are the control's own (the header included), as on
// the platform.

// Notifications go to the parent window as WM_NOTIFY (a view over the control takes them
// reflected); a right click not taken by NM_RCLICK becomes WM_CONTEXTMENU of the control.
class CListCtrl : public CWnd {
public:
    CListCtrl();
    ~CListCtrl() override;

    // Creates the control as a child of `parent` at `rect` (parent's client coordinates).
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Notifications go to the sink instead of the parent while one is set.
    using NotifySink = std::function<LRESULT(NMHDR& hdr)>;
    void SetNotifySink(NotifySink sink) { sink_ = std::move(sink); }
    // Takes the control's context menu requests instead of WM_CONTEXTMENU.
    std::function<void(POINT screen)> onContextMenu;
    DWORD SetExtendedStyle(DWORD exStyle);

    // Columns.
    int InsertColumn(int col, const char* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    bool DeleteColumn(int col);
    int GetColumnCount() const;
    bool SetColumnWidth(int col, int width);
    int GetColumnWidth(int col) const;
    // order[display position] = column index.
    bool GetColumnOrderArray(int* order, int count = -1) const;
    // false, changing nothing, unless `order` is a permutation of all columns.
    bool SetColumnOrderArray(int count, const int* order);
    int GetStringWidth(const char* text) const;

    // Rows.
    int GetItemCount() const;
    int InsertItem(int item, const char* text, int image = -1);
    bool DeleteItem(int item);
    bool DeleteAllItems();
    bool SetItemText(int item, int subItem, const char* text);
    std::string GetItemText(int item, int subItem) const;
    bool SetItem(int item, int subItem, const char* text, int image);
    int GetItemImage(int item) const;
    bool SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    bool SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    int FindItem(const LVFINDINFO* find, int start = -1) const;

    // Selection.
    UINT GetSelectedCount() const;
    std::vector<int> GetSelectedItems() const; // increasing row order
    int GetNextItem(int start, UINT flags) const;
    void SelectAll();

    // View (SetRedraw and Invalidate are the window's).
    bool EnsureVisible(int item, bool partialOK);
    bool GetItemRect(int item, RECT* rect, int code) const;
    int HitTest(LVHITTESTINFO* info) const;
    int HitTest(POINT pt, UINT* flags = nullptr) const;

    // Images: the list shows LVSIL_SMALL pictures in report view; it does not own the list.
    CImageList* SetImageList(CImageList* list, int which);
    void SetItemColorCallback(ListColorCallback cb);

private:
    friend struct detail::ListCtrlPrivate;
    LRESULT Notify(UINT code, NMHDR& hdr);
    void ApplyStyles();

    // The view and its model (listctrl_p.h).
    std::unique_ptr<detail::ListCtrlPrivate> d_;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    CImageList* images_[2] = {nullptr, nullptr};
    NotifySink sink_;
};

} // namespace tsl::ui
