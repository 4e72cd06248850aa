/*
 * Implements a tab control that hosts one child window per tab, and the tab-page dialog base.
 * Three parallel vectors, indexed like the tabs, hold each page and whether it is deleted, the
 * handle that last had the focus on it, and its caller data. Reflected TCN_SELCHANGING saves the
 * focus and hides the outgoing page. TCN_SELCHANGE places and shows the incoming page and restores
 * its focus. Commands and notifications the control does not handle itself are passed to its
 * parent, and `OnDestroy` tears the pages down in reverse order.
 */
#include "tslRouterCPL/ui/TabCtrlEx.h"

#include "platform/ui/core/gdi.h"

using namespace tsl;
using namespace tsl::ui;

namespace cpl {

BOOL CTabPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The base handler runs first. When forwarding is on, the parent's answer replaces its result.
    BOOL handled = CDialog::OnCommand(wParam, lParam);
    if (m_forwardCommands == 1 && GetParent())
        return BOOL(GetParent()->SendMessage(WM_COMMAND, wParam, lParam));
    return handled;
}

BOOL CTabPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    BOOL handled = CDialog::OnNotify(wParam, lParam, result);
    // When forwarding is on, the parent's reply becomes the notification's result, and the message
    // is always reported as handled.
    if (m_forwardNotifications == 1 && GetParent()) {
        *result = GetParent()->SendMessage(WM_NOTIFY, wParam, lParam);
        return TRUE;
    }
    return handled;
}

CTabCtrlEx::CTabCtrlEx()
{
    AddNotifyReflect(TCN_SELCHANGING, [this](NMHDR*, LRESULT* result) {
        int current = GetCurSel();
        // The index check keeps the `m_data` and `m_focus` lookups in range even when no tab is
        // selected, which gives -1.
        if (current >= 0 && current < int(m_pages.size())) {
            OnPageDeselecting(current, m_data[std::size_t(current)]);
            CWnd* focus = CWnd::GetFocus();
            m_focus[std::size_t(current)] = focus ? focus->GetSafeHwnd() : nullptr;
            m_pages[std::size_t(current)].page->ShowWindow(SW_HIDE);
        }
        *result = 0;
    });
    AddNotifyReflect(TCN_SELCHANGE, [this](NMHDR*, LRESULT* result) {
        int current = GetCurSel();
        if (current >= 0 && current < int(m_pages.size())) {
            // A saved focus is used only if its window still exists, because a control may have
            // been destroyed since.
            if (HWND focus = m_focus[std::size_t(current)]; focus && ::tsl::ui::IsWindow(focus))
                ::tsl::ui::SetFocus(focus);
            CRect client;
            GetClientRect(&client);
            // The page is placed for the current client size each time it is shown, so a resize
            // made while it was hidden is taken into account.
            PlacePage(current, client.Width(), client.Height());
            m_pages[std::size_t(current)].page->ShowWindow(SW_SHOW);
            OnPageSelected(current, m_data[std::size_t(current)]);
        }
        *result = 0;
    });
}

int CTabCtrlEx::AddPage(const std::string& text, LPARAM data, CWnd* page)
{
    return AddPage(text, data, page, 0);
}

int CTabCtrlEx::AddPage(const std::string& text, LPARAM data, CWnd* page, int deleteFlag)
{
    // Tabs are always appended. The insertion's index is also the page's index in the three
    // vectors.
    int index = int(InsertItem(GetItemCount(), text));
    if (index < 0)
        return -1;
    if (!page) {
        // A null page removes the tab that was just inserted, so the tabs and the vectors stay the
        // same length.
        DeleteItem(index);
        return -1;
    }
    m_pages.push_back({page, deleteFlag});
    m_data.push_back(data);
    page->SetParent(this);
    CRect client;
    GetClientRect(&client);
    // A control that has no size yet gets its placement later, when its tab is selected.
    if (client.Width() > 0 && client.Height() > 0)
        PlacePage(index, client.Width(), client.Height());
    // The default `IsFocusOnFirstChild` answers true, so a page's first child is remembered as its
    // initial focus.
    CWnd* focus = IsFocusOnFirstChild(index, data) ? page->GetWindow(GW_CHILD) : CWnd::GetFocus();
    m_focus.push_back(focus ? focus->GetSafeHwnd() : nullptr);
    if (index == 0)
        page->ShowWindow(SW_SHOW);
    return index;
}

bool CTabCtrlEx::IsFocusOnFirstChild(int, LPARAM)
{
    return true;
}

void CTabCtrlEx::OnPageSelected(int, LPARAM) {}
void CTabCtrlEx::OnPageDeselecting(int, LPARAM) {}
void CTabCtrlEx::OnPageRemoved(int, LPARAM) {}

CWnd* CTabCtrlEx::GetPage(int index) const
{
    return index >= 0 && index < int(m_pages.size()) ? m_pages[std::size_t(index)].page : nullptr;
}

void CTabCtrlEx::PlacePage(int index, int width, int height)
{
    if (index < 0 || index >= int(m_pages.size()))
        return;
    CRect tab;
    GetItemRect(index, &tab);
    const DWORD style = GetStyle();
    const bool vertical = (style & TCS_VERTICAL) != 0;
    // The strip size is the number of rows times one tab's height, or its width when the tabs are
    // vertical. For example, one row of 20-pixel tabs in a 300×200 client puts the page at (4, 24)
    // with a size of 292×172.
    const int strip = GetRowCount() * (vertical ? tab.Width() : tab.Height());
    CWnd* page = m_pages[std::size_t(index)].page;
    if (!vertical) {
        // With the tabs at the bottom, the strip lies below the page, so the page starts 4 pixels
        // from the top.
        int y = (style & TCS_BOTTOM) ? 4 : strip + 4;
        page->SetWindowPos(nullptr, 4, y, width - 8, height - strip - 8, SWP_NOZORDER);
    } else {
        int x = (style & TCS_RIGHT) ? 4 : strip + 4;
        page->SetWindowPos(nullptr, x, 4, width - strip - 8, height - 8, SWP_NOZORDER);
    }
}

BOOL CTabCtrlEx::OnCommand(WPARAM wParam, LPARAM lParam)
{
    CWnd* parent = GetParent();
    // With no parent, a command is reported as unhandled.
    return parent ? BOOL(parent->SendMessage(WM_COMMAND, wParam, lParam)) : FALSE;
}

BOOL CTabCtrlEx::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The tabs' own tooltips are answered by the base first.
    if (CTabCtrl::OnNotify(wParam, lParam, result))
        return TRUE;
    CWnd* parent = GetParent();
    if (!parent)
        return FALSE;
    *result = parent->SendMessage(WM_NOTIFY, wParam, lParam);
    return TRUE;
}

void CTabCtrlEx::OnSetFocus(CWnd* oldWnd)
{
    CTabCtrl::OnSetFocus(oldWnd);
    int current = GetCurSel();
    // Focus given to the tab control is passed on to the control last focused on the current page.
    if (current >= 0 && current < int(m_focus.size()))
        if (HWND focus = m_focus[std::size_t(current)]; focus && ::tsl::ui::IsWindow(focus))
            ::tsl::ui::SetFocus(focus);
}

void CTabCtrlEx::OnKillFocus(CWnd* newWnd)
{
    CTabCtrl::OnKillFocus(newWnd);
    int current = GetCurSel();
    // When the focus leaves, the window that receives it is recorded as the current page's focus.
    if (current >= 0 && current < int(m_focus.size()) && newWnd)
        m_focus[std::size_t(current)] = newWnd->GetSafeHwnd();
}

void CTabCtrlEx::OnDestroy()
{
    // Pages are removed from last to first. Each page's window is destroyed, but the page is
    // deleted only when it was added with `deleteFlag` 1; the three-argument `AddPage` passes 0.
    for (int i = int(m_pages.size()) - 1; i >= 0; --i) {
        OnPageRemoved(i, m_data[std::size_t(i)]);
        CWnd* page = m_pages[std::size_t(i)].page;
        page->DestroyWindow();
        if (m_pages[std::size_t(i)].deleteFlag == 1)
            delete page;
    }
    // The vectors are cleared before the base `OnDestroy` runs, so no later notification can reach
    // a destroyed page.
    m_pages.clear();
    m_focus.clear();
    m_data.clear();
    CTabCtrl::OnDestroy();
}

} // namespace cpl
