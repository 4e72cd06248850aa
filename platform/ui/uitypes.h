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
inline bool IS_INTRESOURCE(LPCWSTR name) { return (std::uintptr_t(name) >> 16) == 0; }
inline LPCWSTR MAKEINTRESOURCE(std::uintptr_t id)
{
    return reinterpret_cast<LPCWSTR>(id & 0xFFFFu);
}
inline WORD RESOURCE_ORDINAL(LPCWSTR name) { return WORD(std::uintptr_t(name) & 0xFFFFu); }

} // namespace tsl::ui
