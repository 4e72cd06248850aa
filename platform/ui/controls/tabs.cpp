// The tab control over its widget (tabs_p.h).
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/controls/tabs_p.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/qtbridge.h"

#include <algorithm>

namespace tsl::ui {

// ---------------------------------------------------------------------------------------
// CTabCtrl

namespace {
// Null when the window has no widget or its widget is not a TabWidget.
TabWidget* Tabs(const CWnd* w)
{
    return dynamic_cast<TabWidget*>(WidgetOf(w));
}

// This rebuilds one tool per tab, using the tab's rectangle, its index as tool id and callback
// text. Callers run it after each change to the tabs so the rectangles stay current. With no
// tooltip control attached, it does nothing.
void SyncTabTools(CTabCtrl* tab)
{
    TabWidget* t = Tabs(tab);
    auto* tips = t ? dynamic_cast<CToolTipCtrl*>(CWnd::FromHandle(t->tips)) : nullptr;
    if (!tips)
        return;
    tips->DelToolsOf(tab);
    for (int i = 0; i < t->bar->count(); ++i) {
        CRect r;
        tab->GetItemRect(i, &r);
        tips->AddTool(tab, LPSTR_TEXTCALLBACK, &r, UINT_PTR(i));
    }
}
} // namespace

int CTabCtrl::TabPadding()
{
    // Scales to the screen and rounds to nearest: 6 at 96 dpi, and (720+48)/96 = 8 at 120 dpi.
    return (6 * GetScreenDpi() + 48) / 96;
}

int CTabCtrl::TabVerticalPadding()
{
    // Gives 3 at 96 dpi, and (360+48)/96 = 4 at 120 dpi.
    return (3 * GetScreenDpi() + 48) / 96;
}

LONG CTabCtrl::InsertItem(int index, const std::string& text, LPARAM lParam)
{
    TabWidget* t = Tabs(this);
    if (!t || index < 0)
        return -1;
    // An index past the end appends, and the position actually used is returned.
    const int at = std::min(index, t->bar->count());
    {
        const QSignalBlocker block(t->bar);
        // cur is -1 when the bar is empty. Example: with tab 2 current, inserting at 1 makes tab 3
        // current, which is the same tab.
        const int cur = t->bar->currentIndex();
        t->bar->insertTab(at, TextToQt(text));
        // The first tab becomes current; later insertions keep the current one.
        if (cur >= 0)
            t->bar->setCurrentIndex(at <= cur ? cur + 1 : cur);
    }
    // data stays parallel to the bar's tabs, index for index.
    t->data.insert(t->data.begin() + at, lParam);
    t->FitTexts();
    t->Layout();
    SyncTabTools(this);
    return at;
}

BOOL CTabCtrl::DeleteItem(int index)
{
    TabWidget* t = Tabs(this);
    if (!t || index < 0 || index >= t->bar->count())
        return FALSE;
    {
        const QSignalBlocker block(t->bar);
        // If the current tab is removed, QTabBar picks another one while signals are blocked.
        t->bar->removeTab(index);
    }
    t->data.erase(t->data.begin() + index);
    t->Layout();
    SyncTabTools(this);
    return TRUE;
}

BOOL CTabCtrl::GetItem(int index, TCITEM* item) const
{
    TabWidget* t = Tabs(this);
    if (!t || !item || index < 0 || index >= t->bar->count())
        return FALSE;
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        const std::string s = t->bar->tabText(index).toStdString();
        // At most cchTextMax-1 bytes are copied and the string is always terminated. Example:
        // cchTextMax 4 with "Hello" gives "Hel".
        const std::size_t n = std::min(s.size(), std::size_t(item->cchTextMax - 1));
        s.copy(item->pszText, n);
        item->pszText[n] = '\0';
    }
    if (item->mask & TCIF_PARAM)
        item->lParam = t->data[std::size_t(index)];
    return TRUE;
}

int CTabCtrl::GetItemCount() const
{
    TabWidget* t = Tabs(this);
    return t ? t->bar->count() : 0;
}

int CTabCtrl::GetCurSel() const
{
    TabWidget* t = Tabs(this);
    return t ? t->bar->currentIndex() : -1;
}

int CTabCtrl::SetCurSel(int index)
{
    TabWidget* t = Tabs(this);
    if (!t || index < 0 || index >= t->bar->count())
        return -1;
    const int old = t->bar->currentIndex();
    const QSignalBlocker block(t->bar);
    // This sends no TCN notifications, unlike UserSelect.
    t->bar->setCurrentIndex(index);
    return old;
}

BOOL CTabCtrl::GetItemRect(int index, LPRECT rect) const
{
    TabWidget* t = Tabs(this);
    if (!t || !rect || index < 0 || index >= t->bar->count())
        return FALSE;
    // tabRect is in the bar's coordinates; the bar's offset turns it into control coordinates.
    const QRect r = t->bar->tabRect(index).translated(t->bar->pos());
    *rect = FromQt(r);
    return TRUE;
}

int CTabCtrl::GetRowCount() const
{
    // There is only ever one row, because the strip scrolls instead of wrapping.
    return GetItemCount() > 0 ? 1 : 0;
}

int CTabCtrl::HitTest(TCHITTESTINFO* info) const
{
    TabWidget* t = Tabs(this);
    if (!t || !info)
        return -1;
    const QPoint p = ToQt(info->pt) - t->bar->pos();
    // Points outside the strip report no tab.
    const int i = t->bar->rect().contains(p) ? t->bar->tabAt(p) : -1;
    info->flags = i >= 0 ? TCHT_ONITEMLABEL : TCHT_NOWHERE;
    return i;
}

void CTabCtrl::SetToolTips(CToolTipCtrl* tips)
{
    if (TabWidget* t = Tabs(this)) {
        // The handle is stored and resolved through FromHandle each time it is used.
        t->tips = tips ? tips->m_hWnd : nullptr;
        SyncTabTools(this);
    }
}

CToolTipCtrl* CTabCtrl::GetToolTips() const
{
    TabWidget* t = Tabs(this);
    return t ? dynamic_cast<CToolTipCtrl*>(CWnd::FromHandle(t->tips)) : nullptr;
}

BOOL CTabCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm && nm->code == TTN_NEEDTEXT) {
        // The tabs' tooltip text is the parent's to give.
        if (CWnd* p = GetParent()) {
            *result = p->SendMessage(WM_NOTIFY, wParam, lParam);
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

BOOL CTabCtrl::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case TCM_HITTEST: *result = HitTest(reinterpret_cast<TCHITTESTINFO*>(lParam)); return TRUE;
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

bool CTabCtrl::UserSelect(int index)
{
    TabWidget* t = Tabs(this);
    // Unlike SetCurSel, this lets the parent refuse the change through TCN_SELCHANGING.
    return t && t->UserSelect(index);
}

} // namespace tsl::ui
