// The control-panel interface between a host (tools/tslcontrol) and an applet library: the
// messages of the exported CPlApplet and the records it fills.
#pragma once
#include "platform/uibase/windef.h"

#include <cstdint>

namespace tsl::ui {

inline constexpr UINT CPL_INIT = 1;
inline constexpr UINT CPL_GETCOUNT = 2;
inline constexpr UINT CPL_INQUIRE = 3;
inline constexpr UINT CPL_SELECT = 4;
inline constexpr UINT CPL_DBLCLK = 5;
inline constexpr UINT CPL_STOP = 6;
inline constexpr UINT CPL_EXIT = 7;
inline constexpr UINT CPL_NEWINQUIRE = 8;

struct CPLINFO {
    int idIcon = 0;
    int idName = 0;
    int idInfo = 0;
    std::intptr_t lData = 0;
};

struct NEWCPLINFO {
    DWORD dwSize = sizeof(NEWCPLINFO);
    DWORD dwFlags = 0;
    DWORD dwHelpContext = 0;
    std::intptr_t lData = 0;
    void* hIcon = nullptr;
    char szName[32] = {};
    char szInfo[64] = {};
    char szHelpFile[128] = {};
};

// The export's type, as the host looks it up by name.
using APPLET_PROC = LONG (*)(HWND parent, UINT message, LPARAM param1, LPARAM param2);

} // namespace tsl::ui
