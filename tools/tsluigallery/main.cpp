// tsluigallery: one sample dialog per kind of control of the window layer, in German or
// English, for people to look at and for scripts and screenshots to exercise the layer.
//
//   tsluigallery [--lang de|en] [--shots]
//
// --shots renders every sample without waiting for input and saves it as
// gallery-<dialog>-<lang>.png in TSL_SCREENSHOT_DIR (printing each path); otherwise the
// gallery's own dialog opens the samples.
#include "tools/tsluigallery/gallery.h"

#include "platform/atomicfile.h"
#include "platform/locale.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/framework/docview.h"
#include "platform/ui/controls/dragdrop.h"
#include "platform/ui/framework/filedialog.h"
#include "platform/ui/framework/frame.h"
#include "platform/ui/controls/listctrl.h"
#include "platform/ui/controls/menu.h"
#include "platform/uibase/resources.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/ui/controls/treectrl.h"
#include "platform/ui/core/wnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace tsl::ui;

namespace {

// Loads a resource string in the thread UI language that main sets before the application starts.
std::string Text(UINT id)
{
    return LoadStringNarrow(nullptr, id);
}

// A string with %1 and %2 filled in.
std::string Text(UINT id, const std::string& first, const std::string& second = {})
{
    std::string text = Text(id);
    // Each mark is filled once, at its first occurrence, and a mark missing from the string is
    // skipped; %2 is looked for only after %1 was filled. Example: "%1 to %2" with "a" and "b"
    // gives "a to b".
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%1", first}, {"%2", second}})
        if (auto at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), value);
    return text;
}

// Shows the button states that need code after creation: a shield, a set check box, and a tristate
// box in its middle state.
class ButtonsDialog : public CDialog {
public:
    ButtonsDialog() : CDialog(IDD_BUTTONS) {}
    BOOL OnInitDialog() override
    {
        // The base initialisation runs first, so that the controls exist before they are set.
        CDialog::OnInitDialog();
        // The shield is set only when the control is a CButton; any other control is left alone.
        if (auto* b = dynamic_cast<CButton*>(GetDlgItem(IDC_SHIELD)))
            b->SetShield(TRUE);
        CheckDlgButton(IDC_CHECK, BST_CHECKED);
        CheckDlgButton(IDC_TRISTATE, BST_INDETERMINATE);
        return TRUE;
    }
};

class TextsDialog : public CDialog {
public:
    TextsDialog() : CDialog(IDD_TEXTS)
    {
        // The browse command is registered in the constructor, before the window exists.
        AddCommand(IDC_BROWSE, [this] { Browse(); });
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Fixed sample texts; the read-only field also serves as the start folder of Browse.
        SetDlgItemText(IDC_EDIT, "tslServer");
        SetDlgItemText(IDC_READONLY, "C:\\tessaline\\spool");
        SetDlgItemText(IDC_PASSWORD, "secret");
        SetDlgItemText(IDC_MULTILINE, "1\r\n2\r\n3");
        return TRUE;
    }

private:
    // The folder browser, starting at the folder shown.
    static int Started(void* browser, UINT message, std::intptr_t, std::intptr_t data)
    {
        // Called by the folder browser. Once it has initialised, it selects the folder whose text
        // Browse passed through lParam; every other message is ignored and 0 returned.
        if (message == BFFM_INITIALIZED)
            SendBrowserMessage(browser, BFFM_SETSELECTION, TRUE, data);
        return 0;
    }
    // Opens the folder browser over this dialog at the folder in the read-only field, and writes
    // the chosen folder back to that field.
    void Browse()
    {
        const std::string title = Text(IDS_BROWSE_TITLE);
        // start must stay alive until SHBrowseForFolder returns, because only a pointer to its
        // characters reaches the callback.
        const std::string start = GetDlgItemText(IDC_READONLY);
        char name[260] = {};
        BROWSEINFO info;
        info.hwndOwner = GetSafeHwnd();
        info.pszDisplayName = name;
        info.lpszTitle = title.c_str();
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        info.lpfn = &Started;
        info.lParam = std::intptr_t(start.c_str());
        LPITEMIDLIST chosen = SHBrowseForFolder(&info);
        // A null result is a cancel, and the field keeps its text.
        if (!chosen)
            return;
        char path[260];
        // If the chosen item cannot be turned into a file-system path, the field keeps its text;
        // the item list is freed in both cases.
        if (SHGetPathFromIDList(chosen, path))
            SetDlgItemText(IDC_READONLY, path);
        CoTaskMemFree(chosen);
    }
};

class ChoicesDialog : public CDialog {
public:
    ChoicesDialog() : CDialog(IDD_CHOICES) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(IDC_COMBO))) {
            // The three item strings go in resource order, and SetCurSel(1) selects the second.
            for (UINT id : {IDS_ITEM_1, IDS_ITEM_2, IDS_ITEM_3})
                combo->AddString(Text(id));
            combo->SetCurSel(1);
        }
        // A fixed year, month and day, so that every run shows and dumps the same date.
        if (auto* date = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_DATE))) {
            SYSTEMTIME t;
            t.wYear = 2026;
            t.wMonth = 12;
            t.wDay = 16;
            date->SetTime(&t);
        }
        return TRUE;
    }
};

class TabsDialog : public CDialog {
public:
    TabsDialog() : CDialog(IDD_TABS)
    {
        // One static serves all three tabs; a change of tab only rewrites its text.
        AddNotify(TCN_SELCHANGE, IDC_TAB, [this](NMHDR*, LRESULT*) { ShowPage(); });
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(IDC_TAB))) {
            int i = 0;
            // Tabs are inserted at indexes 0, 1 and 2, and the first is selected, which ShowPage
            // then reads.
            for (UINT id : {IDS_TAB_1, IDS_TAB_2, IDS_TAB_3})
                tab->InsertItem(i++, Text(id));
            tab->SetCurSel(0);
        }
        // The static of the page lies over the tab control: keep it in front.
        if (CWnd* page = GetDlgItem(IDC_PAGE_TEXT))
            page->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The tipped control is raised to the top of the z-order for the same reason as the page
        // static.
        if (CWnd* tipped = GetDlgItem(IDC_TIPPED))
            tipped->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The tooltip is created before its tool is added; tips wrap at 300 pixels.
        m_tips.Create(this);
        m_tips.AddTool(GetDlgItem(IDC_TIPPED), Text(IDS_TIP));
        m_tips.SetMaxTipWidth(300);
        m_tips.Activate(TRUE);
        // No TCN_SELCHANGE comes for the initial selection, so the first page text is filled here.
        ShowPage();
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Every message passes through the tooltip first, so it sees mouse moves over the child
        // controls; the base handling follows unchanged.
        m_tips.RelayEvent(msg);
        return CDialog::PreTranslateMessage(msg);
    }

private:
    void ShowPage()
    {
        auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(IDC_TAB));
        // Page numbers count from 1: a selected index of 2 gives page 3, and without a tab control
        // page 1 is shown.
        const int page = tab ? tab->GetCurSel() + 1 : 1;
        std::string text = Text(IDS_PAGE);
        // Only the first %d is replaced; a string without one is shown as loaded.
        if (auto at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(page));
        SetDlgItemText(IDC_PAGE_TEXT, text);
    }
    CToolTipCtrl m_tips;
};

class ChecksDialog : public CDialog {
public:
    ChecksDialog() : CDialog(IDD_CHECKS) {}
    // Runs both ways: at initialisation it puts the members into the edits, and at OK it reads
    // them back and validates. A name over 32 characters or a port outside 1 to 65535 stops the
    // exchange with a message box, and the dialog stays open.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, IDC_NAME, m_name);
        DDV_MaxChars(dx, m_name, 32);
        DDX_Text(dx, IDC_PORT, m_port);
        DDV_MinMaxUInt(dx, m_port, 1, 65535);
    }
    // Initial values shown in the edits; after a successful OK they hold what was entered.
    std::string m_name = "tslServer";
    UINT m_port = 4711;
};

// Dragging a list row or tree item onto another, as the platform's programs do it: the
// control announces the start, the dialog takes the mouse, highlights what is under it and
// drops on the release.
class DragDialog : public CDialog {
public:
    explicit DragDialog(UINT id) : CDialog(id)
    {
        // m_dragging makes moves and releases outside a drag do nothing.
        AddMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM lParam) {
            if (m_dragging)
                Highlight(TargetAt(lParam));
            return LRESULT(0);
        });
        AddMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM lParam) {
            if (!m_dragging)
                return LRESULT(0);
            // The drag ends before Drop runs: the flag is cleared and the capture released, the
            // target is taken at the release point, and every highlight is cleared before the
            // subclass moves anything.
            m_dragging = false;
            ReleaseCapture();
            const Place target = TargetAt(lParam);
            Highlight({});
            Drop(m_source, target);
            return LRESULT(0);
        });
    }

protected:
    // A row of a list (item null) or an item of a tree; control 0 for nothing.
    struct Place {
        // 0 matches no control id, so a default Place means nothing to Highlight, TextOf and Drop.
        UINT control = 0;
        // -1 for a tree item or for nothing.
        int row = -1;
        HTREEITEM item = nullptr;
    };
    // Called once per finished drag, with the source from its start and the target under the
    // release point; the target may be empty (control 0).
    virtual void Drop(const Place& source, const Place& target) = 0;

    // Null when the id names no control or a control of the other kind; this is how TextOf,
    // TargetAt and Highlight tell lists from trees.
    CListCtrl* List(UINT id) { return dynamic_cast<CListCtrl*>(GetDlgItem(int(id))); }
    CTreeCtrl* Tree(UINT id) { return dynamic_cast<CTreeCtrl*>(GetDlgItem(int(id))); }
    // Text of a list row's first column, or of a tree item; empty for nothing.
    std::string TextOf(const Place& p)
    {
        if (CListCtrl* list = List(p.control))
            return list->GetItemText(p.row, 0);
        if (CTreeCtrl* tree = Tree(p.control))
            return tree->GetItemText(p.item);
        return {};
    }
    void SetStatus(const std::string& text) { SetDlgItemText(IDC_STATUS, text); }

    // Makes a control both a drag source and a drop target. Both begin notifications are
    // registered for any id, and only the one matching the control's kind arrives. The order of
    // the calls is the order in which TargetAt searches.
    void WatchDrags(UINT id)
    {
        m_targets.push_back(id);
        AddNotify(LVN_BEGINDRAG, id, [this, id](NMHDR* hdr, LRESULT*) {
            Begin(Place{id, reinterpret_cast<NMLISTVIEW*>(hdr)->iItem, nullptr});
        });
        AddNotify(TVN_BEGINDRAG, id, [this, id](NMHDR* hdr, LRESULT*) {
            Begin(Place{id, -1, reinterpret_cast<NMTREEVIEW*>(hdr)->itemNew.hItem});
        });
    }

private:
    // Captures the mouse to the dialog, so that moves and the release reach the constructor's
    // handlers even over the child controls.
    void Begin(const Place& source)
    {
        m_source = source;
        m_dragging = true;
        SetCapture(GetSafeHwnd());
    }

    // What lies under a point of this dialog's client area.
    Place TargetAt(LPARAM lParam)
    {
        // The position arrives in this dialog's client coordinates and goes through screen
        // coordinates into each control's own.
        POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(&screen);
        for (UINT id : m_targets) {
            POINT local = screen;
            if (CListCtrl* list = List(id)) {
                list->ScreenToClient(&local);
                UINT flags = 0;
                const int row = list->HitTest(local, &flags);
                // A hit counts only on the item itself, not beside it or on empty space; the first
                // watched control with a hit wins.
                if (row >= 0 && (flags & LVHT_ONITEM))
                    return Place{id, row, nullptr};
            } else if (CTreeCtrl* tree = Tree(id)) {
                tree->ScreenToClient(&local);
                UINT flags = 0;
                HTREEITEM item = tree->HitTest(local, &flags);
                if (item && (flags & TVHT_ONITEM))
                    return Place{id, -1, item};
            }
        }
        return {};
    }

    void Highlight(const Place& target)
    {
        // Sets or clears the drop highlight on every row of each list, and gives each tree the
        // target item or none, so Highlight({}) clears everything.
        for (UINT id : m_targets) {
            if (CListCtrl* list = List(id)) {
                for (int r = 0; r < list->GetItemCount(); ++r)
                    list->SetItemState(r, target.control == id && target.row == r ? LVIS_DROPHILITED : 0,
                                       LVIS_DROPHILITED);
            } else if (CTreeCtrl* tree = Tree(id)) {
                tree->SelectDropTarget(target.control == id ? target.item : nullptr);
            }
        }
    }

    // Controls registered by WatchDrags, in registration order.
    std::vector<UINT> m_targets;
    // Meaningful only while m_dragging is true; handed to Drop at the release.
    Place m_source;
    bool m_dragging = false;
};

// Jobs are held as text because list cells are text; ListDialog's colour callback parses them
// back.
struct Printer {
    const char* name;
    const char* type;
    const char* jobs;
};
// Four printers shared by the list, tree and frame samples; only the third has more than ten jobs.
constexpr Printer kPrinters[] = {
    {"Berlin-1", "PCL", "3"}, {"Berlin-2", "PostScript", "0"}, {"Hamburg-1", "PCL", "12"}, {"Köln-1", "PDF", "1"}};

// Sites with their districts, in a tree control.
void FillSites(CTreeCtrl& tree)
{
    // Each site gets its districts as children; a site with an empty list becomes a leaf, for
    // which the tree menu greys Expand.
    for (const auto& [site, parts] : {std::pair<const char*, std::vector<const char*>>{"Berlin", {"Mitte", "Spandau"}},
                                      {"Hamburg", {"Altona"}},
                                      {"Köln", {}}}) {
        HTREEITEM top = tree.InsertItem(site);
        for (const char* part : parts)
            tree.InsertItem(part, top);
    }
}

// Printers in a report list: name, type and jobs, as many columns as `columns`.
void FillPrinters(CListCtrl& list, int columns)
{
    // Heading strings with their widths in pixels, in cell order.
    const std::pair<UINT, int> headings[] = {{IDS_COL_NAME, 150}, {IDS_COL_TYPE, 120}, {IDS_COL_JOBS, 80}};
    // Asking for more than three columns still adds only three.
    for (int c = 0; c < columns && c < 3; ++c) // 0: the caller made its own column
        list.InsertColumn(c, Text(headings[c].first).c_str(), LVCFMT_LEFT, headings[c].second);
    for (const Printer& p : kPrinters) {
        // Rows are appended at the end, and only as many cells are filled as columns were asked
        // for; with 0, only the names are filled.
        const int row = list.InsertItem(list.GetItemCount(), p.name);
        if (columns > 1)
            list.SetItemText(row, 1, p.type);
        if (columns > 2)
            list.SetItemText(row, 2, p.jobs);
    }
}

// A report list: a context menu that returns its choice, rows reordered by dragging, and
// an export through the file dialog.
class ListDialog : public DragDialog {
public:
    ListDialog() : DragDialog(IDD_LIST)
    {
        AddCommand(IDC_EXPORT, [this] { Export(); });
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The list is used without a check, so the template must hold IDC_LIST.
        CListCtrl* list = List(IDC_LIST);
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
        FillPrinters(*list, 3);
        // A printer with more than ten jobs waiting is drawn in red, as a busy one.
        list->SetItemColorCallback([list](int row, int, DWORD_PTR) {
            ListItemColors colors;
            // The jobs cell is read at drawing time, so a moved row keeps the right colour: 12
            // gives red, 3 the default, and non-numeric text counts as 0. The captured list must
            // outlive the callback.
            if (std::atoi(list->GetItemText(row, 2).c_str()) > 10)
                colors.text = RGB(204, 0, 0);
            return colors;
        });
        // Only the list is watched, so every drag that Drop sees starts at a list row.
        WatchDrags(IDC_LIST);
        AddNotify(NM_DBLCLK, IDC_LIST, [this](NMHDR* hdr, LRESULT*) {
            const int row = reinterpret_cast<NMITEMACTIVATE*>(hdr)->iItem;
            // A double click on empty space gives -1 and is ignored.
            if (row >= 0)
                SetStatus(Text(IDS_OPENED, List(IDC_LIST)->GetItemText(row, 0)));
        });
        return TRUE;
    }
    void OnContextMenu(CWnd* wnd, CPoint pos) override
    {
        CListCtrl* list = List(IDC_LIST);
        if (wnd != list)
            return;
        // The first selected row is the fallback, used only when the menu came from the keyboard.
        int row = list->GetNextItem(-1, LVNI_SELECTED);
        // A mouse position picks the row under it, selected or not. A keyboard menu comes with
        // (-1,-1) and is placed at the bottom-left corner of the selected row.
        if (pos.x != -1 || pos.y != -1) {
            POINT local{pos.x, pos.y};
            list->ScreenToClient(&local);
            row = list->HitTest(local);
        } else if (row >= 0) {
            RECT r;
            list->GetItemRect(row, &r, LVIR_BOUNDS);
            POINT corner{r.left, r.bottom};
            list->ClientToScreen(&corner);
            pos = CPoint(corner.x, corner.y);
        }
        // No row under the mouse, or nothing selected for the keyboard: no menu.
        if (row < 0)
            return;
        CMenu menu;
        if (!menu.LoadMenu(IDM_LIST_MENU))
            return;
        // The name is read before the choice, because Delete removes the row.
        const std::string name = list->GetItemText(row, 0);
        // TPM_RETURNCMD returns the chosen id instead of sending a command, so the choice is
        // handled here; a cancel returns 0 and falls to default.
        switch (menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, pos.x, pos.y, this)) {
        case ID_ROW_OPEN: SetStatus(Text(IDS_OPENED, name)); break;
        case ID_ROW_DELETE:
            list->DeleteItem(row);
            SetStatus(Text(IDS_DELETED, name));
            break;
        default: break;
        }
    }

private:
    void Drop(const Place& source, const Place& target) override
    {
        // Dropping outside the list, on nothing, or on the row itself does nothing.
        if (target.control != IDC_LIST || target.row == source.row)
            return;
        CListCtrl* list = List(IDC_LIST);
        // Both texts are read before the move, while the rows still have their old indexes.
        const std::string moved = TextOf(source);
        const std::string before = TextOf(target);
        std::vector<std::string> cells;
        // Every cell of the source row is saved, so the row can be rebuilt after it is deleted.
        for (int c = 0; c < list->GetColumnCount(); ++c)
            cells.push_back(list->GetItemText(source.row, c));
        list->DeleteItem(source.row);
        // Deleting shifts later rows up, so a row moving down is inserted one index lower.
        // Example: row 0 dropped on row 2 is deleted, the target becomes row 1, and the moved row
        // goes in at 1, just before it. Row 3 dropped on row 0 goes in at 0.
        const int row = list->InsertItem(source.row < target.row ? target.row - 1 : target.row, cells[0].c_str());
        for (int c = 1; c < int(cells.size()); ++c)
            list->SetItemText(row, c, cells[size_t(c)].c_str());
        SetStatus(Text(IDS_MOVED_BEFORE, moved, before));
    }

    void Export()
    {
        CFileDialog dlg(FALSE, "csv", "printers.csv", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        Text(IDS_EXPORT_FILTER).c_str(), this);
        // A cancel only sets the status; nothing is written.
        if (dlg.DoModal() != IDOK) {
            SetStatus(Text(IDS_EXPORT_CANCELLED));
            return;
        }
        CListCtrl* list = List(IDC_LIST);
        // Semicolon-separated, with the localised headings and always three columns, matching the
        // three FillPrinters made here, in the list's current order after drags and deletes.
        std::string csv = Text(IDS_COL_NAME) + ";" + Text(IDS_COL_TYPE) + ";" + Text(IDS_COL_JOBS) + "\n";
        for (int r = 0; r < list->GetItemCount(); ++r)
            csv += list->GetItemText(r, 0) + ";" + list->GetItemText(r, 1) + ";" + list->GetItemText(r, 2) + "\n";
        // Replaced whole, so that no half-written file is left under the name.
        const std::string path = dlg.GetPathName();
        // A nonzero result is a failure: it is shown in a message box and the status is left as it
        // was.
        if (tsl::WriteFileAtomic(path, csv, 0666) != 0) {
            AfxMessageBox(Text(IDS_EXPORT_FAILED, path), MB_OK | MB_ICONERROR);
            return;
        }
        // Example: after one of the four rows was deleted, the count written is 3.
        SetStatus(Text(IDS_EXPORTED, std::to_string(list->GetItemCount()), path));
    }
};

// A tree beside a list: a context menu whose choice comes back as a command, items moved
// within the tree and list rows assigned to tree items by dragging.
class TreeDialog : public DragDialog {
public:
    TreeDialog() : DragDialog(IDD_TREE)
    {
        // The tree's menu sends its choice as a command; these handlers act on m_menuItem, which
        // OnContextMenu set before showing the menu.
        AddCommand(ID_ITEM_EXPAND, [this] {
            // The status changes only when the expansion succeeded.
            if (m_menuItem && Tree(IDC_TREE)->Expand(m_menuItem, TVE_EXPAND))
                SetStatus(Text(IDS_EXPANDED, Tree(IDC_TREE)->GetItemText(m_menuItem)));
        });
        AddCommand(ID_ITEM_DELETE, [this] {
            if (!m_menuItem)
                return;
            const std::string name = Tree(IDC_TREE)->GetItemText(m_menuItem);
            Tree(IDC_TREE)->DeleteItem(m_menuItem);
            // Cleared so that a later command cannot use the deleted handle.
            m_menuItem = nullptr;
            SetStatus(Text(IDS_DELETED, name));
        });
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        CTreeCtrl* tree = Tree(IDC_TREE);
        FillSites(*tree);
        CListCtrl* list = List(IDC_MEMBERS);
        list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
        // The members list gets its single column here, and FillPrinters with 0 adds no column and
        // fills only the names.
        list->InsertColumn(0, Text(IDS_COL_PRINTER).c_str(), LVCFMT_LEFT, 140);
        FillPrinters(*list, 0);
        // Tree first, then list: TargetAt searches in this order.
        WatchDrags(IDC_TREE);
        WatchDrags(IDC_MEMBERS);
        return TRUE;
    }
    void OnContextMenu(CWnd* wnd, CPoint pos) override
    {
        CTreeCtrl* tree = Tree(IDC_TREE);
        if (wnd != tree)
            return;
        POINT local{pos.x, pos.y};
        tree->ScreenToClient(&local);
        UINT flags = 0;
        // The item under the mouse is stored before the checks; a click beside an item's label
        // shows no menu.
        m_menuItem = tree->HitTest(local, &flags);
        if (!m_menuItem || !(flags & TVHT_ONITEM))
            return;
        CMenu menu;
        if (!menu.LoadMenu(IDM_TREE_MENU))
            return;
        CMenu* popup = menu.GetSubMenu(0);
        // Expand is greyed for an item without children.
        if (!tree->ItemHasChildren(m_menuItem))
            popup->EnableMenuItem(ID_ITEM_EXPAND, MF_BYCOMMAND | MF_GRAYED);
        // Without TPM_RETURNCMD the choice arrives as a command and reaches the handlers set in
        // the constructor.
        popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pos.x, pos.y, this);
    }

private:
    void Drop(const Place& source, const Place& target) override
    {
        CTreeCtrl* tree = Tree(IDC_TREE);
        // Only drops onto a tree item count.
        if (target.control != IDC_TREE)
            return;
        const std::string what = TextOf(source);
        const std::string where = TextOf(target);
        // A list row dropped on a tree item is only reported; the tree does not change.
        if (source.control == IDC_MEMBERS) {
            SetStatus(Text(IDS_ASSIGNED, what, where));
            return;
        }
        // Walks from the target up to the root. If the source is the target or one of its
        // ancestors, the move would put it under itself and is refused. Example: Berlin onto
        // Berlin/Mitte/Altona meets Berlin on the way up.
        for (HTREEITEM up = target.item; up; up = tree->GetParentItem(up)) {
            if (up == source.item) {
                SetStatus(Text(IDS_NOT_UNDER_ITSELF, what));
                return;
            }
        }
        // Already a direct child of the target: there is nothing to move.
        if (tree->GetParentItem(source.item) == target.item)
            return;
        // Items are moved by rebuilding: the subtree is copied under the target, the original is
        // deleted, and the target is expanded to show the copy.
        Copy(tree, source.item, target.item);
        tree->DeleteItem(source.item);
        tree->Expand(target.item, TVE_EXPAND);
        SetStatus(Text(IDS_MOVED_UNDER, what, where));
    }

    static void Copy(CTreeCtrl* tree, HTREEITEM item, HTREEITEM under)
    {
        // Copies only the text, then each child in order, depth first. Drop's ancestor check keeps
        // the copy from landing inside the subtree being walked.
        HTREEITEM copy = tree->InsertItem(tree->GetItemText(item).c_str(), under);
        for (HTREEITEM child = tree->GetChildItem(item); child; child = tree->GetNextSiblingItem(child))
            Copy(tree, child, copy);
    }

    // Set by OnContextMenu and read by the menu commands.
    HTREEITEM m_menuItem = nullptr;
};

// The tree control with a colour, a bold state and a font of its own per item.
class TreeExDialog : public CDialog {
public:
    TreeExDialog() : CDialog(IDD_TREEEX) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        auto* tree = dynamic_cast<CTreeCtrlEx*>(GetDlgItem(IDC_TREEEX));
        // Without the extended tree control the dialog opens empty.
        if (!tree)
            return TRUE;
        HTREEITEM root = tree->InsertItem(Text(IDS_EX_ROUTER).c_str());
        tree->SetItemBold(root, true);
        // One entry per child item: its text, colour, bold state and an optional font; an empty
        // face keeps the tree's own font.
        struct Look {
            UINT text;
            COLORREF color;
            bool bold;
            const char* face;
            BYTE italic;
        };
        const Look looks[] = {
            {IDS_EX_READY, CTreeCtrlEx::kDefaultColor, false, "", 0},
            {IDS_EX_HELD, RGB(10, 10, 180), true, "", 0},
            {IDS_EX_PRINTING, RGB(10, 150, 10), false, "", 0},
            {IDS_EX_ERROR, RGB(200, 0, 0), true, "", 0},
            {IDS_EX_SAVED, RGB(120, 120, 0), false, "Liberation Serif", 1},
        };
        for (const Look& l : looks) {
            HTREEITEM item = tree->InsertItem(Text(l.text).c_str(), root);
            tree->SetItemColor(item, l.color);
            tree->SetItemBold(item, l.bold);
            if (*l.face) {
                LOGFONT font;
                font.lfFaceName = l.face;
                // A negative height asks for a character height of 13 rather than a cell height.
                font.lfHeight = -13;
                font.lfItalic = l.italic;
                tree->SetItemFont(item, font);
            }
        }
        tree->Expand(root, TVE_EXPAND);
        return TRUE;
    }
};

// A frame window: menu with Help on the right, toolbar, status bar with two panes, and a
// splitter with a tree of sites beside a list of printers.
class SitesView : public CTreeView {
public:
    void OnInitialUpdate() override
    {
        // Fills the view with the sites and expands the first top-level item.
        FillSites(*this);
        Expand(GetRootItem(), TVE_EXPAND);
    }
};

class PrintersView : public CListView {
public:
    void OnInitialUpdate() override
    {
        SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
        FillPrinters(*this, 3);
    }
};

class GalleryFrame : public CFrameWnd {
public:
    GalleryFrame()
    {
        AddCommand(ID_FRAME_REFRESH, [this] {
            // Pane (0,1) is the printers view made in OnCreateClient; if it is missing, the count
            // is 0. With the four printers the text is filled with 4.
            auto* list = dynamic_cast<PrintersView*>(m_splitter.GetPane(0, 1));
            SetMessageText(Text(IDS_REFRESHED, std::to_string(list ? list->GetItemCount() : 0)).c_str());
        });
        // Posting WM_CLOSE goes the same way as a user's close, so OnClose saves the bar state.
        AddCommand(ID_FRAME_CLOSE, [this] { PostMessage(WM_CLOSE); });
        AddCommand(ID_APP_ABOUT, [] { AfxMessageBox(Text(IDS_ABOUT), MB_OK | MB_ICONINFORMATION); });
    }
    int OnCreate(LPCREATESTRUCT cs) override
    {
        // -1 aborts the window's creation, and each failing step returns it.
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        if (!m_toolbar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS) ||
            !m_toolbar.LoadToolBar(IDR_FRAME))
            return -1;
        // ID_SEPARATOR is the message pane; the second pane shows the string IDS_FRAME_PANE.
        const UINT indicators[] = {ID_SEPARATOR, IDS_FRAME_PANE};
        if (!m_status.Create(this) || !m_status.SetIndicators(indicators, 2))
            return -1;
        m_toolbar.EnableDocking(CBRS_ALIGN_ANY);
        EnableDocking(CBRS_ALIGN_ANY);
        DockControlBar(&m_toolbar);
        // Saved positions are loaded after the toolbar is docked, so they override the default
        // docking.
        LoadBarState(kFrameSection);
        SetMessageText(Text(IDS_READY).c_str());
        return 0;
    }
    // Where the bars were is kept for the next time, as the administrator keeps its own.
    void OnClose() override
    {
        // Saved before the base handling closes the window.
        SaveBarState(kFrameSection);
        CFrameWnd::OnClose();
    }
    // Names the place of the saved bar state under the application's registry key.
    static constexpr const char* kFrameSection = "Frame sample";
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override
    {
        // The frame is sized before the splitter lays out its panes in it.
        WidgetOf(this)->resize(600, 360);
        // One row of two panes: sites at (0,0) and printers at (0,1). Any failing step returns
        // FALSE, and the frame is not made.
        if (!m_splitter.CreateStatic(this, 1, 2) ||
            !m_splitter.CreateView(
                0, 0, [] { return new SitesView; }, SIZE{180, 200}, context) ||
            !m_splitter.CreateView(
                0, 1, [] { return new PrintersView; }, SIZE{300, 200}, context))
            return FALSE;
        // Ideal and minimum widths per column, 180/60 and 300/60; RecalcLayout applies them.
        m_splitter.SetColumnInfo(0, 180, 60);
        m_splitter.SetColumnInfo(1, 300, 60);
        m_splitter.RecalcLayout();
        return TRUE;
    }

private:
    CToolBar m_toolbar;
    CStatusBar m_status;
    CSplitterWnd m_splitter;
};

// Makes a document and its frame through a single-document template; returns null when opening a
// new document fails, and otherwise the template, from which callers reach the frame.
std::unique_ptr<CSingleDocTemplate> MakeFrameSample()
{
    auto tmpl = std::make_unique<CSingleDocTemplate>(
        IDR_FRAME, [] { return std::make_unique<CDocument>(); }, [] { return std::make_unique<GalleryFrame>(); });
    if (!tmpl->OpenDocumentFile(nullptr))
        return nullptr;
    return tmpl;
}

// Over the modal gallery the frame is modal too, until it is closed.
void ShowFrameSample()
{
    auto tmpl = MakeFrameSample();
    if (!tmpl || !tmpl->GetFrame())
        return;
    // QPointer turns null if the window is destroyed, which ends the loop just as hiding it does.
    QPointer<QWidget> window = WidgetOf(tmpl->GetFrame());
    // Qt applies a change of modality only while the window is hidden, hence hide, set and show.
    window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    // This local loop keeps the gallery's handler from returning until the frame is gone; tmpl
    // stays alive until then.
    QEventLoop loop;
    while (window && window->isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Maps a gallery button to a new sample dialog; returns null for any other id, including
// IDC_SHOW_FRAME, which has no dialog.
std::unique_ptr<CDialog> MakeSample(UINT id)
{
    switch (id) {
    case IDC_SHOW_BUTTONS: return std::make_unique<ButtonsDialog>();
    case IDC_SHOW_TEXTS: return std::make_unique<TextsDialog>();
    case IDC_SHOW_CHOICES: return std::make_unique<ChoicesDialog>();
    case IDC_SHOW_TABS: return std::make_unique<TabsDialog>();
    case IDC_SHOW_CHECKS: return std::make_unique<ChecksDialog>();
    case IDC_SHOW_LIST: return std::make_unique<ListDialog>();
    case IDC_SHOW_TREE: return std::make_unique<TreeDialog>();
    case IDC_SHOW_TREEEX: return std::make_unique<TreeExDialog>();
    }
    return nullptr;
}

struct Sample {
    UINT button;
    const char* name;
};
// The names become part of the screenshot files, gallery-<name>-<lang>.png. Shots uses
// MakeSample's result without a null check, so every button here must be one that MakeSample
// knows.
constexpr Sample kSamples[] = {
    {IDC_SHOW_BUTTONS, "buttons"}, {IDC_SHOW_TEXTS, "texts"},   {IDC_SHOW_CHOICES, "choices"},
    {IDC_SHOW_TABS, "tabs"},       {IDC_SHOW_CHECKS, "checks"}, {IDC_SHOW_LIST, "list"},
    {IDC_SHOW_TREE, "tree"},       {IDC_SHOW_TREEEX, "treeex"},
};

class GalleryDialog : public CDialog {
public:
    GalleryDialog() : CDialog(IDD_GALLERY) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The low word of wParam is the command id. The frame is checked first because MakeSample
        // has no dialog for it, and ids of no sample, such as OK and Cancel, go to the base
        // handling.
        if ((wParam & 0xFFFF) == IDC_SHOW_FRAME) {
            ShowFrameSample();
            return TRUE;
        }
        if (auto sample = MakeSample(UINT(wParam & 0xFFFF))) {
            // The sample runs modally and is destroyed when sample leaves scope.
            sample->DoModal();
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
};

class GalleryApp : public CWinApp {
public:
    GalleryApp() : CWinApp("tsluigallery") {}
    // main sets these before Main runs; result becomes the exit code through ExitInstance.
    bool shots = false;
    std::string lang = "en";
    int result = 0;

    BOOL InitInstance() override
    {
        // The frame sample's bar state is saved under this key.
        SetRegistryKey("Zelvant Datentechnik\\tessaline");
        if (shots) {
            result = Shots();
            // InitInstance returns FALSE in both branches, so no message loop follows; all the
            // work is done here.
            return FALSE;
        }
        GalleryDialog gallery;
        // The dialog lives on this stack frame, so m_pMainWnd is cleared before it goes.
        m_pMainWnd = &gallery;
        gallery.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
    int ExitInstance() override { return result; }

private:
    int Shots()
    {
        // Without the directory no picture can be saved; the exit code is 2, as for bad arguments.
        if (!std::getenv("TSL_SCREENSHOT_DIR")) {
            std::fprintf(stderr, "tsluigallery: --shots needs TSL_SCREENSHOT_DIR\n");
            return 2;
        }
        // The gallery comes first, then each sample in kSamples order.
        std::vector<std::pair<std::unique_ptr<CDialog>, std::string>> shown;
        auto gallery = std::make_unique<GalleryDialog>();
        shown.emplace_back(std::move(gallery), "gallery");
        for (const Sample& s : kSamples)
            shown.emplace_back(MakeSample(s.button), s.name);
        int failed = 0;
        for (auto& [dlg, name] : shown) {
            // Each dialog is made modeless from its own template, so nothing waits for input.
            if (!dlg->Create(dlg->GetTemplateId())) {
                std::fprintf(stderr, "tsluigallery: dialog %s cannot be made\n", name.c_str());
                ++failed;
                continue;
            }
            dlg->ShowWindow(SW_SHOW);
            // One pass of events lets the window lay out and paint before the picture is taken.
            QApplication::processEvents();
            const std::string path = SaveScreenshot(dlg.get(), "gallery-" + name + "-" + lang);
            // An empty path means the picture was not written; the run goes on with the next
            // dialog and fails at the end.
            if (path.empty()) {
                std::fprintf(stderr, "tsluigallery: screenshot of %s not written\n", name.c_str());
                ++failed;
            } else {
                std::printf("%s\n", path.c_str());
            }
            dlg->DestroyWindow();
        }
        if (!FrameShot())
            ++failed;
        // Returns 0 only when every dialog and the frame were written, and 1 otherwise.
        return failed ? 1 : 0;
    }

    bool FrameShot()
    {
        // Returns false, after a message on stderr, when the frame cannot be made or pictured; the
        // template and its frame go when tmpl leaves this function.
        auto tmpl = MakeFrameSample();
        if (!tmpl || !tmpl->GetFrame()) {
            std::fprintf(stderr, "tsluigallery: the frame window cannot be made\n");
            return false;
        }
        QApplication::processEvents();
        const std::string path = SaveScreenshot(tmpl->GetFrame(), "gallery-frame-" + lang);
        if (path.empty()) {
            std::fprintf(stderr, "tsluigallery: screenshot of the frame not written\n");
            return false;
        }
        std::printf("%s\n", path.c_str());
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    GalleryApp app;
    // Arguments are read in order. --lang takes the next argument only if it is de or en; anything
    // else, including a missing or other language, prints the usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--shots")) {
            app.shots = true;
        } else if (!std::strcmp(argv[i], "--lang") && i + 1 < argc &&
                   (!std::strcmp(argv[i + 1], "de") || !std::strcmp(argv[i + 1], "en"))) {
            app.lang = argv[++i];
        } else {
            std::fprintf(stderr, "usage: tsluigallery [--lang de|en] [--shots]\n");
            return 2;
        }
    }
    // "de" selects 1031, and every other value (only "en" gets through the parsing) selects 2057,
    // before the application starts, so all strings are loaded in that language.
    tsl::SetThreadUILanguage(app.lang == "de" ? 1031 : 2057);
    return app.Main(argc, argv);
}
