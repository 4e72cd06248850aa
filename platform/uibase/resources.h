// Resources of a module: each program and each loaded .cpl registers the binary resources the
// resource compiler made of its sources (see docs/resources.md) under its own module handle.
// Lookup follows the calling thread's user-interface language (tsl::GetThreadUILanguage).
#pragma once
#include "platform/uibase/uitypes.h"

#include <cstddef>
#include <span>
#include <string>

namespace tsl::ui {

// Resource types, numbered as on Windows.
inline LPCWSTR const RT_CURSOR = MAKEINTRESOURCE(1);
inline LPCWSTR const RT_BITMAP = MAKEINTRESOURCE(2);
inline LPCWSTR const RT_ICON = MAKEINTRESOURCE(3);
inline LPCWSTR const RT_MENU = MAKEINTRESOURCE(4);
inline LPCWSTR const RT_DIALOG = MAKEINTRESOURCE(5);
inline LPCWSTR const RT_STRING = MAKEINTRESOURCE(6);
inline LPCWSTR const RT_ACCELERATOR = MAKEINTRESOURCE(9);
inline LPCWSTR const RT_GROUP_CURSOR = MAKEINTRESOURCE(12);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCE(14);
inline LPCWSTR const RT_TOOLBAR = MAKEINTRESOURCE(241);

// One resource as generated code registers it. A type or name given as text (`typeName`,
// `name` not null) is upper case; otherwise the number counts.
struct ResourceEntry {
    WORD typeId;
    const wchar_t* typeName;
    WORD nameId;
    const wchar_t* name;
    LANGID language;
    const BYTE* data;
    DWORD size;
};

// Registers a module's resources under `moduleName`; the entries must outlive the
// registration. Returns the module's handle. A second module of the same name gets its own.
HINSTANCE RegisterResourceModule(const char* moduleName, std::span<const ResourceEntry> entries);
// Removes a module (a .cpl being unloaded); its handle is invalid afterwards.
void UnregisterResourceModule(HINSTANCE module);
// The first registered module of that name, or null.
HINSTANCE GetResourceModule(const char* moduleName);
std::string GetResourceModuleName(HINSTANCE module);

// The module searched when a call gets a null handle: the one set last, else the first
// module registered in the process (the program's own).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// Language choice for FindResource and LoadString, in this order: the thread's UI language;
// a language with the same primary language; neutral (0); British English (2057); any
// English; the lowest language id the module holds for that resource.
HRSRC FindResource(HINSTANCE module, LPCWSTR name, LPCWSTR type);
// Exactly `language`, else one with its primary language; language 0 chooses as FindResource.
HRSRC FindResourceEx(HINSTANCE module, LPCWSTR type, LPCWSTR name, LANGID language);
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);
DWORD SizeofResource(HINSTANCE module, HRSRC resource);
// The language of a found resource.
LANGID ResourceLanguage(HRSRC resource);

// Convenience: the bytes of a resource, empty span when it is missing.
std::span<const BYTE> ResourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type);

// String tables: blocks of 16 UTF-16 strings; string id n is entry n % 16 of block n / 16 + 1.
// Copies at most size - 1 characters and a terminator, and returns the number copied; 0 when
// the string is missing or empty. A size of 0 is refused (0, ERROR_INVALID_PARAMETER): the
// table holds UTF-16, not this platform's wide characters, so no pointer into it is handed out.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);
// The same in the process code page (UTF-8); the size counts bytes, never cutting a character.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);
inline int LoadString(HINSTANCE module, UINT id, LPWSTR buffer, int size)
{
    return LoadStringW(module, id, buffer, size);
}
inline int LoadString(HINSTANCE module, UINT id, char* buffer, int size)
{
    return LoadStringA(module, id, buffer, size);
}
// The whole string (empty when missing). `found` tells whether the string's block exists: as on
// Windows, an id without text in an existing block reads as the empty string.
std::wstring LoadStringText(HINSTANCE module, UINT id, bool* found = nullptr);
std::string LoadStringNarrow(HINSTANCE module, UINT id, bool* found = nullptr);

} // namespace tsl::ui
