// Loading a module's resources into the structures the windows use (the pictures as Qt
// objects are the layer's own, in resload_p.h).
// A null module means the resource handle (AfxGetResourceHandle). LoadCursor and LoadIcon with a
// null module and an id from 32512 up give the system's own cursors and icons (IDC_, IDI_).
#pragma once
#include "platform/uibase/resources.h"
#include "platform/uibase/restemplates.h"
#include "platform/uibase/windef.h"

#include <optional>
#include <vector>

namespace tsl::ui {

// System cursors and icons.
inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCE(32512);
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCE(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCE(32514);
inline LPCWSTR const IDC_CROSS = MAKEINTRESOURCE(32515);
inline LPCWSTR const IDC_UPARROW = MAKEINTRESOURCE(32516);
inline LPCWSTR const IDC_SIZENWSE = MAKEINTRESOURCE(32642);
inline LPCWSTR const IDC_SIZENESW = MAKEINTRESOURCE(32643);
inline LPCWSTR const IDC_SIZEWE = MAKEINTRESOURCE(32644);
inline LPCWSTR const IDC_SIZENS = MAKEINTRESOURCE(32645);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCE(32646);
inline LPCWSTR const IDC_NO = MAKEINTRESOURCE(32648);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCE(32649);
inline LPCWSTR const IDC_APPSTARTING = MAKEINTRESOURCE(32650);
inline LPCWSTR const IDC_HELP = MAKEINTRESOURCE(32651);
inline LPCWSTR const IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline LPCWSTR const IDI_ERROR = MAKEINTRESOURCE(32513);
inline LPCWSTR const IDI_QUESTION = MAKEINTRESOURCE(32514);
inline LPCWSTR const IDI_WARNING = MAKEINTRESOURCE(32515);
inline LPCWSTR const IDI_INFORMATION = MAKEINTRESOURCE(32516);

// Parsed templates; nothing when the resource is missing or malformed.
std::optional<DialogTemplate> LoadDialogTemplate(HINSTANCE module, LPCWSTR name);
std::optional<MenuTemplate> LoadMenu(HINSTANCE module, LPCWSTR name);
std::optional<std::vector<AccelEntry>> LoadAccelerators(HINSTANCE module, LPCWSTR name);
std::optional<ToolbarTemplate> LoadToolBar(HINSTANCE module, LPCWSTR name);

// An icon resource as a handle for the window calls (SetIcon, CStatic::SetIcon, DrawIcon,
// WM_QUERYDRAGICON): every size of it, the first its default size; shared, one handle per
// module and name, kept for the process's life. Null when the icon is missing;
// LoadIconHandle(nullptr, IDI_...) gives a system icon.
HICON LoadIconHandle(HINSTANCE module, LPCWSTR name);

} // namespace tsl::ui
