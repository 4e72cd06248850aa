// Loading a module's resources into the structures and Qt objects the windows use.
// A null module means the resource handle (AfxGetResourceHandle). LoadCursor and LoadIcon with a
// null module and an id from 32512 up give the system's own cursors and icons (IDC_, IDI_).
#pragma once
#include "platform/uibase/resources.h"
#include "platform/uibase/restemplates.h"
#include "platform/uibase/windef.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>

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

// Pictures; null objects when missing. An icon holds every size of the resource, the first
// being its default size.
QIcon LoadIcon(HINSTANCE module, LPCWSTR name);
QSize IconDefaultSize(HINSTANCE module, LPCWSTR name);
// The same icon as a handle for the window calls (SetIcon, DrawIcon, WM_QUERYDRAGICON): shared,
// one handle per module and name, kept for the process's life. Null when the icon is missing.
HICON LoadIconHandle(HINSTANCE module, LPCWSTR name);
QImage LoadBitmapImage(HINSTANCE module, LPCWSTR name);
QPixmap LoadBitmap(HINSTANCE module, LPCWSTR name);
// A cursor with its picture's hot spot; LoadCursor(nullptr, IDC_...) gives a system shape.
QCursor LoadCursor(HINSTANCE module, LPCWSTR name);
// The hot spot of a cursor resource, (-1, -1) when it is missing.
QPoint CursorHotSpot(HINSTANCE module, LPCWSTR name);

// The key combination of an accelerator; empty when the key has no Qt counterpart.
QKeySequence AccelKeySequence(const AccelEntry& entry);

} // namespace tsl::ui
