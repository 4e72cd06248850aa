// A tab control that hosts one child dialog per tab: it sizes and shows the page of the
// selected tab and remembers which control had the focus on each tab. And the base of such
// pages, in which Enter and Esc do nothing.
#pragma once
#include "platform/ui/controls/controls.h"
#include "platform/ui/framework/dialog.h"

#include <vector>

namespace cpl {

class CTabPage : public tsl::ui::CDialog {
public:
    CTabPage() = default;
    void OnOK() override {}
    void OnCancel() override {}
    tsl::ui::BOOL OnCommand(tsl::ui::WPARAM wParam, tsl::ui::LPARAM lParam) override;
    tsl::ui::BOOL OnNotify(tsl::ui::WPARAM wParam, tsl::ui::LPARAM lParam, tsl::ui::LRESULT* result) override;

    // Forwarding to the parent window; the settings pages leave all three off.
    int m_forwardCommands = 0;
    int m_forwardControlEvents = 0;
    int m_forwardNotifications = 0;
};

class CTabCtrlEx : public tsl::ui::CTabCtrl {
public:
    CTabCtrlEx();

    // The index of the new tab, or -1 (no page: no tab is left behind). The page is not owned.
    int AddPage(const std::string& text, tsl::ui::LPARAM data, tsl::ui::CWnd* page);
    int AddPage(const std::string& text, tsl::ui::LPARAM data, tsl::ui::CWnd* page, int deleteFlag);

    virtual bool IsFocusOnFirstChild(int index, tsl::ui::LPARAM data);
    virtual void OnPageSelected(int index, tsl::ui::LPARAM data);
    virtual void OnPageDeselecting(int index, tsl::ui::LPARAM data);
    virtual void OnPageRemoved(int index, tsl::ui::LPARAM data);

    tsl::ui::CWnd* GetPage(int index) const;
    int GetPageCount() const { return int(m_pages.size()); }

    tsl::ui::BOOL OnCommand(tsl::ui::WPARAM wParam, tsl::ui::LPARAM lParam) override;
    tsl::ui::BOOL OnNotify(tsl::ui::WPARAM wParam, tsl::ui::LPARAM lParam, tsl::ui::LRESULT* result) override;
    void OnSetFocus(tsl::ui::CWnd* oldWnd) override;
    void OnKillFocus(tsl::ui::CWnd* newWnd) override;
    void OnDestroy() override;

    // Places the page of a tab for the control's client size (index -1 does nothing).
    void PlacePage(int index, int width, int height);

private:
    struct TabDelete {
        tsl::ui::CWnd* page;
        int deleteFlag;
    };
    std::vector<TabDelete> m_pages;
    std::vector<tsl::ui::HWND> m_focus;
    std::vector<tsl::ui::LPARAM> m_data;
};

} // namespace cpl
