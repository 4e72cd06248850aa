// Temporary: the few value types of the window layer that the controls need, in the same
// names and namespace as the window model's own header, until that header lands.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>

namespace tsl {

using UINT = unsigned int;
using BOOL = int;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;

struct HWND__;
using HWND = HWND__*;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT NM_CLICK = UINT(-2);
inline constexpr UINT NM_DBLCLK = UINT(-3);
inline constexpr UINT NM_RETURN = UINT(-4);
inline constexpr UINT NM_RCLICK = UINT(-5);
inline constexpr UINT LVN_ITEMCHANGED = UINT(-101);
inline constexpr UINT LVN_COLUMNCLICK = UINT(-108);
inline constexpr UINT LVN_BEGINDRAG = UINT(-109);
inline constexpr UINT LVN_KEYDOWN = UINT(-155);
inline constexpr UINT TVN_SELCHANGING = UINT(-401);
inline constexpr UINT TVN_SELCHANGED = UINT(-402);
inline constexpr UINT TVN_ITEMEXPANDING = UINT(-405);
inline constexpr UINT TVN_ITEMEXPANDED = UINT(-406);
inline constexpr UINT TVN_BEGINDRAG = UINT(-407);
inline constexpr UINT TVN_DELETEITEM = UINT(-409);
inline constexpr UINT TVN_KEYDOWN = UINT(-412);

} // namespace tsl
