// The window layer's value types, message numbers, styles and records, in the shapes the
// windowed programs are written against. No Qt here: every program includes this.
#pragma once
#include "platform/uibase/styles.h"
#include "platform/uibase/uitypes.h"

#include <cstdint>

namespace tsl::ui {

// BOOL is an int, so a value other than 0 or 1 is still true in a condition but unequal to TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using HANDLE = void*;
using LPSTR = char*;
using LPCSTR = const char*;

// A window handle: an opaque number that names one window of this process. It never
// points at memory; a handle of a destroyed window is simply unknown afterwards.
struct HWND__;
using HWND = HWND__*;
// An icon handle: names one picture the layer keeps for the process's life (icons loaded from
// resources are shared, as on the platform, and never destroyed).
struct HICON__;
using HICON = HICON__*;
// A cursor handle: names one cursor shape the layer keeps for the process's life, as shared
// cursors are on the platform.
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

// POINT, SIZE and RECT default to all zeros, so one declared but never set is the empty point,
// size or rectangle.
struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
// The one rectangle of the layer and the programs' cores (CRect adds its helpers): edges, the
// right and bottom ones just outside.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    // The defaulted comparison checks all four edges.
    bool operator==(const RECT&) const = default;
};
using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// CPoint, CSize and CRect add constructors and helpers but no fields, so one can stand where its
// base record is expected.
struct CPoint : POINT {
    CPoint() = default;
    CPoint(LONG px, LONG py)
    {
        x = px;
        y = py;
    }
    // Converting from POINT lets a plain record be used as a CPoint without a cast.
    CPoint(const POINT& p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

struct CSize : SIZE {
    CSize() = default;
    CSize(LONG w, LONG h)
    {
        cx = w;
        cy = h;
    }
    CSize(const SIZE& s) : SIZE(s) {}
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

struct CRect : RECT {
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    // Width and Height subtract edges, so CRect(10, 20, 30, 25) is 20 wide and 5 high. A rectangle
    // whose right edge lies left of its left edge has a negative width.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    // The test is half-open: the left and top edges are inside, the right and bottom ones outside.
    // In CRect(0, 0, 10, 10), the point (0, 0) is in and (10, 5) is out.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // These conversions let a CRect be passed straight to functions taking LPRECT or LPCRECT.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

inline constexpr WORD LOWORD(std::uintptr_t v)
{
    return WORD(v & 0xFFFF);
}
// Only bits 16 to 31 are taken, and higher bits of a 64-bit value are dropped: HIWORD(0x100020003)
// is 2.
inline constexpr WORD HIWORD(std::uintptr_t v)
{
    return WORD((v >> 16) & 0xFFFF);
}
// lo goes into bits 0 to 15 and hi into bits 16 to 31. MAKEWPARAM(3, 5) is 0x50003, and LOWORD and
// HIWORD give back 3 and 5.
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi)
{
    return WPARAM(DWORD(lo) | (DWORD(hi) << 16));
}
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi)
{
    // The packed value is zero-extended, so on a 64-bit build MAKELPARAM(0, 0xFFFF) is the
    // positive 0xFFFF0000. GET_Y_LPARAM still reads -1 from it.
    return LPARAM(DWORD(lo) | (DWORD(hi) << 16));
}
// Signed coordinates packed in an LPARAM (mouse messages).
inline constexpr int GET_X_LPARAM(LPARAM l)
{
    // The word goes through short so that it keeps its sign. A low word of 0xFFFF gives -1, a
    // point just left of the window, where LOWORD alone would give 65535.
    return int(short(LOWORD(std::uintptr_t(l))));
}
inline constexpr int GET_Y_LPARAM(LPARAM l)
{
    return int(short(HIWORD(std::uintptr_t(l))));
}

// One input or posted message as PreTranslateMessage sees it.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{};
};

// The head of every WM_NOTIFY record.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

inline constexpr int HELPINFO_WINDOW = 1;
inline constexpr int HELPINFO_MENUITEM = 2;
struct HELPINFO {
    // cbSize starts as the record's own size, so a default-constructed HELPINFO already carries
    // it.
    UINT cbSize = sizeof(HELPINFO);
    int iContextType = HELPINFO_WINDOW;
    int iCtrlId = 0;
    HANDLE hItemHandle = nullptr;
    DWORD_PTR dwContextId = 0;
    POINT MousePos{};
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
// WM_USER and WM_APP are the first numbers of the ranges left for a program's own messages, used
// with an offset such as WM_APP + 1.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Mouse key state in wParam of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// MK_ values are single bits that combine in one wParam; the left button held with Ctrl is 0x0009.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual keys in wParam of key messages.
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
inline constexpr WPARAM VK_MENU = 0x12;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_INSERT = 0x2D;
inline constexpr WPARAM VK_DELETE = 0x2E;
inline constexpr WPARAM VK_APPS = 0x5D;
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_F2 = 0x71;
inline constexpr WPARAM VK_F5 = 0x74;
inline constexpr WPARAM VK_F6 = 0x75;
inline constexpr WPARAM VK_F10 = 0x79;
inline constexpr WPARAM VK_F12 = 0x7B;

// Notification codes of WM_COMMAND (high word of wParam).
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DOUBLECLICKED = 5;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;
// Codes of different control kinds overlap. BN_CLICKED and STN_CLICKED are both 0, and
// CBN_SELCHANGE and STN_DBLCLK are both 1, so the sending control must be known before the code is
// read.
inline constexpr UINT STN_CLICKED = 0;
inline constexpr UINT STN_DBLCLK = 1;

// Notification codes of WM_NOTIFY (NMHDR::code); negative numbers stored unsigned.
inline constexpr UINT NM_CLICK = UINT(-2);
// UINT(-2) is 0xFFFFFFFE, which is the value NMHDR::code holds for NM_CLICK.
inline constexpr UINT NM_DBLCLK = UINT(-3);
inline constexpr UINT NM_RETURN = UINT(-4);
inline constexpr UINT NM_RCLICK = UINT(-5);
inline constexpr UINT NM_RDBLCLK = UINT(-6);
inline constexpr UINT NM_SETFOCUS = UINT(-7);
inline constexpr UINT NM_KILLFOCUS = UINT(-8);
inline constexpr UINT NM_CUSTOMDRAW = UINT(-12);
inline constexpr UINT LVN_ITEMCHANGING = UINT(-100);
inline constexpr UINT LVN_ITEMCHANGED = UINT(-101);
inline constexpr UINT LVN_INSERTITEM = UINT(-102);
inline constexpr UINT LVN_DELETEITEM = UINT(-103);
inline constexpr UINT LVN_DELETEALLITEMS = UINT(-104);
inline constexpr UINT LVN_COLUMNCLICK = UINT(-108);
inline constexpr UINT LVN_BEGINDRAG = UINT(-109);
inline constexpr UINT LVN_BEGINRDRAG = UINT(-111);
inline constexpr UINT LVN_ITEMACTIVATE = UINT(-114);
inline constexpr UINT LVN_GETDISPINFO = UINT(-150);
inline constexpr UINT LVN_KEYDOWN = UINT(-155);
inline constexpr UINT TVN_SELCHANGING = UINT(-401);
inline constexpr UINT TVN_SELCHANGED = UINT(-402);
inline constexpr UINT TVN_GETDISPINFO = UINT(-403);
inline constexpr UINT TVN_ITEMEXPANDING = UINT(-405);
inline constexpr UINT TVN_ITEMEXPANDED = UINT(-406);
inline constexpr UINT TVN_BEGINDRAG = UINT(-407);
inline constexpr UINT TVN_BEGINRDRAG = UINT(-408);
inline constexpr UINT TVN_DELETEITEM = UINT(-409);
inline constexpr UINT TVN_KEYDOWN = UINT(-412);
inline constexpr UINT TTN_GETDISPINFO = UINT(-520);
// All three tooltip text names are one code, so a switch can hold only one case for them.
inline constexpr UINT TTN_NEEDTEXT = TTN_GETDISPINFO;
inline constexpr UINT TTN_NEEDTEXTA = TTN_GETDISPINFO;
inline constexpr UINT TTN_SHOW = UINT(-521);
inline constexpr UINT TTN_POP = UINT(-522);
inline constexpr UINT TCN_KEYDOWN = UINT(-550);
inline constexpr UINT TCN_SELCHANGE = UINT(-551);
inline constexpr UINT TCN_SELCHANGING = UINT(-552);

// Button states.
inline constexpr int BST_UNCHECKED = 0;
// These are states, not bits: BST_INDETERMINATE is 2, neither checked nor unchecked.
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Combo box results.
inline constexpr int CB_ERR = -1;
// Both results are negative, below any item index.
inline constexpr int CB_ERRSPACE = -2;

// Tab control hit-test flags and messages.
inline constexpr UINT TCHT_NOWHERE = 0x1;
inline constexpr UINT TCHT_ONITEMICON = 0x2;
inline constexpr UINT TCHT_ONITEMLABEL = 0x4;
// TCHT_ONITEM is 6, both bits together; flags & TCHT_ONITEM is non-zero for a hit on either part.
inline constexpr UINT TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL;
inline constexpr UINT TCM_FIRST = 0x1300;
// 0x1300 + 13 is 0x130D.
inline constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
struct TCHITTESTINFO {
    POINT pt{};
    UINT flags = 0;
};

// Tooltip control.
inline constexpr DWORD TTDT_AUTOMATIC = 0;
inline constexpr DWORD TTDT_RESHOW = 1;
inline constexpr DWORD TTDT_AUTOPOP = 2;
// TTDT_INITIAL is 3, equal to TTDT_RESHOW | TTDT_AUTOPOP, so these values are choices, not bits to
// combine.
inline constexpr DWORD TTDT_INITIAL = 3;
// TTF_ values are single bits.
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
// The tool's text is asked for with TTN_NEEDTEXT each time the tip shows.
inline LPSTR const LPSTR_TEXTCALLBACK = reinterpret_cast<LPSTR>(std::intptr_t(-1));
struct NMTTDISPINFO {
    NMHDR hdr;
    LPSTR lpszText = nullptr; // UTF-8; points at szText or at the handler's own buffer
    // 80 bytes hold 79 bytes of UTF-8 plus the terminator. Longer text goes in the handler's own
    // buffer, with lpszText pointing there.
    char szText[80] = {};
    void* hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};
using TOOLTIPTEXT = NMTTDISPINFO;
using TOOLTIPTEXTA = NMTTDISPINFO;

// Button messages.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
// 0x1600 + 0x000C is 0x160C.
inline constexpr UINT BCM_SETSHIELD = 0x1600 + 0x000C;
// Edit messages.
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// Dialog messages.
inline constexpr WORD DC_HASDEFID = 0x534B;

// Message-box flags.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
// The flags fall into fields: the low four bits pick the buttons, the next four the icon, and
// 0x100 and 0x200 the default button. MB_YESNO | MB_ICONQUESTION is 0x24; masking with MB_TYPEMASK
// gives 4, and with MB_ICONMASK gives 0x20.
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
// MB_ICONHAND, MB_ICONERROR and MB_ICONSTOP share 0x10 and cannot be told apart; the same holds
// for the other icon pairs.
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
// SW_NORMAL equals SW_SHOWNORMAL and SW_MAXIMIZE equals SW_SHOWMAXIMIZED, so a switch may list
// only one of each pair.
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// SWP_ values are single bits combined with |; SWP_NOSIZE | SWP_NOMOVE, which is 0x3, keeps both
// size and position.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
// These values name places in the stacking order rather than windows. HWND_TOP is the null handle,
// so a null insert-after handle means HWND_TOP.
inline const HWND HWND_TOP = reinterpret_cast<HWND>(std::intptr_t(0));
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t(-2));

// GetWindow.
inline constexpr UINT GW_HWNDFIRST = 0;
// GW_ values are plain numbers for one choice, not flags to combine.
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// Command routing: a command, or the update of its user-interface state.
inline constexpr int CN_COMMAND = 0;
// -1 differs from CN_COMMAND's 0, so one routing function can tell a command from an update of its
// state.
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

} // namespace tsl::ui
