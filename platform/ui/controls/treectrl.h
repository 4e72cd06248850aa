// The tree control over a tree widget (treectrl_p.h): items behind handles, images from an icon source,
// item data, sorting one level with a compare callback, the expanding notification before
// an item opens, hit tests by the item's parts, a drop-target highlight and a text-colour
// callback. A handle names one item while the item exists; after DeleteItem or
// DeleteAllItems it is unknown and every call given it fails (a cursor that keeps a
// handle must not outlive the item).
#pragma once
#include "platform/ui/core/gdi.h"
#include "platform/ui/controls/listctrl.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace tsl::ui {

struct _TREEITEM;
using HTREEITEM = _TREEITEM*;

inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(-std::intptr_t(0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(-std::intptr_t(0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(-std::intptr_t(0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(-std::intptr_t(0x0FFFD));

inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;

inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_CUT = 0x0004;
inline constexpr UINT TVIS_DROPHILITED = 0x0008;
inline constexpr UINT TVIS_BOLD = 0x0010;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVIS_EXPANDEDONCE = 0x0040;

inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;

inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_DROPHILITE = 0x0008;
inline constexpr UINT TVGN_CARET = 0x0009;

inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;
inline constexpr UINT TVC_BYKEYBOARD = 0x0002;

inline constexpr int TVSIL_NORMAL = 0;
inline constexpr int TVSIL_STATE = 2;

inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr UINT TVHT_ABOVE = 0x0100;
inline constexpr UINT TVHT_BELOW = 0x0200;
inline constexpr UINT TVHT_TORIGHT = 0x0400;
inline constexpr UINT TVHT_TOLEFT = 0x0800;

inline constexpr int I_CHILDRENCALLBACK = -1;

struct TVITEM {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    const char* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};

struct TVINSERTSTRUCT {
    HTREEITEM hParent = nullptr;
    HTREEITEM hInsertAfter = nullptr;
    TVITEM item;
};

struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
using NM_TREEVIEW = NMTREEVIEW;

struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};

struct TVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

using PFNTVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
struct TVSORTCB {
    HTREEITEM hParent = nullptr;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};

// The text colour of an item (CLR_DEFAULT: the control's own); not asked for the item with
// the focus, which keeps the default colours.
using TreeColorCallback = std::function<COLORREF(HTREEITEM item, DWORD_PTR itemData)>;

namespace detail {
class TreeItem;
struct TreeCtrlPrivate;
} // namespace detail

class CImageList;

// Notifications go to the parent as WM_NOTIFY; a right click not taken by NM_RCLICK becomes
// WM_CONTEXTMENU of the control. Destroying the window deletes every item with its
// TVN_DELETEITEM, while the parent still exists.
class CTreeCtrl : public CWnd {
public:
    CTreeCtrl();
    ~CTreeCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Notifications go to the sink instead of the parent while one is set.
    using NotifySink = std::function<LRESULT(NMHDR& hdr)>;
    void SetNotifySink(NotifySink sink) { sink_ = std::move(sink); }
    // Takes the control's context menu requests instead of WM_CONTEXTMENU.
    std::function<void(POINT screen)> onContextMenu;

    HTREEITEM InsertItem(const TVINSERTSTRUCT* insert);
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();
    UINT GetCount() const;

    std::string GetItemText(HTREEITEM item) const;
    DWORD_PTR GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, DWORD_PTR data);
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    bool SetItemState(HTREEITEM item, UINT state, UINT mask);
    bool GetItem(TVITEM* item) const;
    bool SetItem(const TVITEM* item);
    bool ItemHasChildren(HTREEITEM item) const;

    HTREEITEM GetRootItem() const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetDropHilightItem() const;
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;

    bool Expand(HTREEITEM item, UINT code);
    bool SelectItem(HTREEITEM item);
    bool SelectDropTarget(HTREEITEM item);
    bool EnsureVisible(HTREEITEM item);
    // Children of one level by text, ignoring case.
    bool SortChildrenCB(const TVSORTCB* sort);

    bool GetItemRect(HTREEITEM item, RECT* rect, bool textOnly) const;
    HTREEITEM HitTest(POINT pt, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;

    // TVSIL_NORMAL pictures as the items' images; the tree does not own the list.
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;
    void SetItemColorCallback(TreeColorCallback cb);
    // The text colour the control shows for an item now (CLR_DEFAULT: default colours).
    COLORREF GetShownTextColor(HTREEITEM item) const;
    void OnDestroy() override;

protected:
    // The item of a handle, null when the handle names no live item of this control.
    detail::TreeItem* ItemOf(HTREEITEM item) const;

private:
    friend struct detail::TreeCtrlPrivate;
    LRESULT Notify(UINT code, NMHDR& hdr);
    void FillItem(TVITEM& out, HTREEITEM item) const;
    void Forget(HTREEITEM item);
    bool ExpandItem(detail::TreeItem* item, bool open);

    // The widget and the handles of its live items (treectrl_p.h).
    std::unique_ptr<detail::TreeCtrlPrivate> d_;
    CImageList* images_ = nullptr;
    NotifySink sink_;
};

// A tree control with a text colour, a bold state and a font of its own per item. An item
// gets a record with its first colour or font; the record goes when the item goes (a new
// item never takes over an old one's look). The control paints into a back buffer, as every
// window of the layer does, so nothing flickers. Selected and drop-highlighted items keep
// the default colours while the control has the focus.
class CTreeCtrlEx : public CTreeCtrl {
public:
    static constexpr const char* kRuntimeClassName = "CTreeCtrlEx";
    // No colour of its own: the system's window-text colour.
    static constexpr COLORREF kDefaultColor = COLORREF(-1);

    CTreeCtrlEx();
    ~CTreeCtrlEx() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    void SetItemColor(HTREEITEM item, COLORREF color);
    COLORREF GetItemColor(HTREEITEM item) const;
    // A font whose face name is empty means no font of its own.
    void SetItemFont(HTREEITEM item, const LOGFONT& font);
    bool GetItemFont(HTREEITEM item, LOGFONT* font) const;
    void SetItemBold(HTREEITEM item, bool bold);
    bool GetItemBold(HTREEITEM item) const;
    bool HasRecord(HTREEITEM item) const { return records_.count(item) != 0; }

private:
    struct Record {
        COLORREF color = kDefaultColor;
        LOGFONT font;
        std::shared_ptr<CFont> shown; // the record's font made once, while it has a face
    };
    void Hook();
    void Repaint(HTREEITEM item);

    std::unordered_map<HTREEITEM, Record> records_;
};

} // namespace tsl::ui
