// The small Windows types of the window layer: integers, resource names and module handles.
#pragma once
#include "platform/wintypes.h"

#include <cstdint>

namespace tsl::ui {

using tsl::BYTE;
using tsl::DWORD;
using tsl::LANGID;
using tsl::LONG;
using tsl::WORD;
using UINT = std::uint32_t;
using BOOL = int;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;

// A module's resources (a program or a loaded .cpl each have one); opaque.
struct ResourceModule;
using HINSTANCE = ResourceModule*;
using HMODULE = HINSTANCE;
// One resource found in a module, and its loaded form; opaque.
struct ResourceEntry;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const void*;

// A resource name or type is either a 16-bit number carried in the pointer or a text.
inline bool IS_INTRESOURCE(LPCWSTR name)
{
    return (std::uintptr_t(name) >> 16) == 0;
}
inline LPCWSTR MAKEINTRESOURCE(std::uintptr_t id)
{
    return reinterpret_cast<LPCWSTR>(id & 0xFFFFu);
}
inline WORD RESOURCE_ORDINAL(LPCWSTR name)
{
    return WORD(std::uintptr_t(name) & 0xFFFFu);
}

// A colour as 0x00BBGGRR.
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c)
{
    return BYTE(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c)
{
    return BYTE((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c)
{
    return BYTE((c >> 16) & 0xFF);
}
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

} // namespace tsl::ui
