// The standard and common controls the windowed programs use: buttons, edits, statics,
// combo boxes, the tab control, the tooltip control and a date picker. Each is a thin
// object over its widget; the widget keeps the state.
#pragma once
#include "platform/ui/core/wnd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

class CToolTipCtrl;
struct DialogItemTemplate;

class CButton : public CWnd {
public:
    CButton() = default;
    int GetCheck() const;
    void SetCheck(int check);
    // The elevation shield (BCM_SETSHIELD): our own icon in front of the text.
    void SetShield(BOOL on);
    BOOL GetShield() const;
    void Click();
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CEdit : public CWnd {
public:
    CEdit() = default;
    // A typing limit: what a user types stops there; SetWindowText is never cut.
    void LimitText(int chars = 0);
    UINT GetLimitText() const;
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void OnContextMenu(CWnd* wnd, CPoint pos) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
public:
    CStatic() = default;
    BOOL Create(const std::string& text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // Shows the icon at its default size; an SS_ICON static takes that size, as on the
    // platform. The previous icon (null when it showed none set this way).
    HICON SetIcon(HICON icon);
    bool HasIcon() const;

private:
    HICON m_icon = nullptr;
};

class CComboBox : public CWnd {
public:
    CComboBox() = default;
    int AddString(const std::string& text);
    int GetCurSel() const;
    int SetCurSel(int index);
    // The first item after `startAfter` (-1: from the top) that starts with `prefix`,
    // without regard to case, wrapping round to the start; CB_ERR when none.
    int FindString(int startAfter, const std::string& prefix) const;
    int GetLBText(int index, std::string& text) const;
    std::string GetLBText(int index) const;
};

inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_IMAGE = 0x0002;
inline constexpr UINT TCIF_PARAM = 0x0008;
struct TCITEM {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    LPSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};

// A strip of tabs; the pages are ordinary children that the program places. Changing the
// tab by mouse or keyboard sends TCN_SELCHANGING (a non-zero result refuses) and then
// TCN_SELCHANGE to the parent (reflected to the control first).
class CTabCtrl : public CWnd {
public:
    CTabCtrl() = default;
    LONG InsertItem(int index, const std::string& text, LPARAM lParam = 0);
    BOOL DeleteItem(int index);
    BOOL GetItem(int index, TCITEM* item) const;
    int GetItemCount() const;
    int GetCurSel() const;
    // No notifications, as on the platform.
    int SetCurSel(int index);
    // In the control's client coordinates.
    BOOL GetItemRect(int index, LPRECT rect) const;
    int GetRowCount() const;
    int HitTest(TCHITTESTINFO* info) const;
    // Tools with id = tab index; their TTN_NEEDTEXT reaches this control and goes on to its parent.
    void SetToolTips(CToolTipCtrl* tips);
    CToolTipCtrl* GetToolTips() const;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // For scripts and tests: a change as a user makes it (with both notifications).
    bool UserSelect(int index);

    // Each tab is as wide as its text plus the platform's padding on either side: the padding
    // in pixels at the screen's resolution; and the padding above and below a tab's text,
    // which sets the strip's height.
    static int TabPadding();
    static int TabVerticalPadding();
};

// A tooltip control: our own frameless window, so that delays and widths can be set per
// control. Tools are windows (text for the window) or rectangles of a window with an id;
// LPSTR_TEXTCALLBACK asks TTN_NEEDTEXT each time. Mouse input reaches it through RelayEvent.
class CToolTipCtrl : public CWnd {
public:
    CToolTipCtrl();
    ~CToolTipCtrl() override;
    BOOL Create(CWnd* parent, DWORD style = 0);
    // Without a rectangle and id the tool is the window itself; else a rectangle of `wnd`.
    BOOL AddTool(CWnd* wnd, LPCSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr, UINT_PTR id = 0);
    BOOL AddTool(CWnd* wnd, const std::string& text, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* wnd, UINT_PTR id = 0);
    // Every rectangle tool of `wnd`.
    void DelToolsOf(CWnd* wnd);
    int GetToolCount() const;
    int SetMaxTipWidth(int width);
    void SetDelayTime(DWORD which, int ms);
    void SetMargin(LPRECT rect);
    void SetTipFont(CFont* font);
    void Activate(BOOL active);
    void RelayEvent(MSG* msg);

    // Re-evaluates the delays against the clock (a timer does this by itself).
    void Tick();
    // Test queries.
    bool IsTipVisible() const;
    std::string TipText() const;
    CPoint TipPosition() const; // top-left, screen coordinates

    // The clock of every tooltip, in milliseconds; tests put a manual one in (empty: the
    // steady clock). Returns the clock it replaced.
    static std::function<std::int64_t()> SetClock(std::function<std::int64_t()> clock);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};
inline constexpr UINT DTN_DATETIMECHANGE = UINT(-759);

// A date picker with a calendar pop-up, "dd.MM.yyyy"; year, month and day only.
class CDateTimeCtrl : public CWnd {
public:
    CDateTimeCtrl() = default;
    DWORD GetTime(SYSTEMTIME* time) const;
    BOOL SetTime(const SYSTEMTIME* time);
};

// Makes a control of a class ("Button", "Edit", "Static", "ComboBox", "SysTabControl32",
// "SysDateTimePick32") as a child of `parent` at a pixel rectangle; null for another class.
CWnd* CreateControl(const std::string& className, DWORD style, DWORD exStyle, int id, const std::string& text,
                    CWnd* parent, const RECT& rect);

// Lets another part of the layer build the controls of a class it owns (list and tree views):
// the factory makes the widget as a child of `parent` at the pixel rectangle and registers it
// (RegisterControlWidget in qtbridge.h, or CWnd::Attach with SetClassInfo and SetDlgCtrlID).
using ControlFactory = std::function<CWnd*(const DialogItemTemplate& item, CWnd* parent, const RECT& rect)>;
void RegisterControlClass(const std::string& className, ControlFactory factory);

// Registers a template class whose controls are the layer's own `Ctl` objects, made by
// Ctl::Create and deleted with their window.
template <class Ctl>
void RegisterLayerControlClass(const std::string& className)
{
    struct Owned : Ctl {
        Owned() { this->m_autoDelete = true; }
    };
    RegisterControlClass(className, [className](const auto& item, CWnd* parent, const RECT& rect) -> CWnd* {
        auto* ctl = new Owned;
        if (!ctl->Create(item.style, rect, parent, UINT(item.ControlId()))) {
            delete ctl;
            return nullptr;
        }
        ctl->SetClassInfo(className, item.style, item.exStyle);
        return ctl;
    });
}

// A notification of the list and tree views: fills the header's code, window and id and hands
// it to `sink` when one is set, else to the control's parent as WM_NOTIFY.
LRESULT SendControlNotify(CWnd& control, const std::function<LRESULT(NMHDR& hdr)>& sink, UINT code, NMHDR& hdr);
// Their context-menu request at a screen point: to `handler` when one is set, else
// WM_CONTEXTMENU of the control.
void RequestControlContextMenu(CWnd& control, const std::function<void(POINT screen)>& handler, POINT screen);

// Makes the widget and layer object of one template item as a child of `parent`, at the
// pixel rectangle `rect`; null for a class this layer does not have.
CWnd* CreateTemplateControl(const DialogItemTemplate& item, CWnd* parent, const RECT& rect);

} // namespace tsl::ui
