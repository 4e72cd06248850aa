// The binary forms of menus, accelerator tables, toolbars and images as the resource compiler
// emits them, read into plain structures. Every read is bounded; bad data gives nothing.
#pragma once
#include "platform/uibase/uitypes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tsl::ui {

// Menu item flags of the classic form (MF_) and types and states of the extended form.
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_BITMAP = 0x0004;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_END = 0x0080;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_HELP = 0x4000;
inline constexpr UINT MF_RIGHTJUSTIFY = 0x4000;
inline constexpr UINT MFT_SEPARATOR = 0x0800;
inline constexpr UINT MFT_RADIOCHECK = 0x0200;
inline constexpr UINT MFT_RIGHTJUSTIFY = 0x4000;
inline constexpr UINT MFT_MENUBARBREAK = 0x0020;
inline constexpr UINT MFT_MENUBREAK = 0x0040;
inline constexpr UINT MFS_GRAYED = 0x0003;
inline constexpr UINT MFS_CHECKED = 0x0008;
inline constexpr UINT MFS_DEFAULT = 0x1000;

struct MenuItemTemplate {
    UINT id = 0;            // 0 for a popup of the classic form and for separators
    std::wstring text;      // with "&" mnemonics and a "\t" before the accelerator text
    bool popup = false;
    bool separator = false;
    bool grayed = false;    // grayed or disabled
    bool checked = false;
    bool rightJustify = false; // HELP: aligned right in a menu bar
    bool breakBefore = false;  // MENUBREAK or MENUBARBREAK
    UINT flags = 0;         // the classic form's flags, or the extended form's type
    UINT state = 0;         // the extended form's state
    DWORD helpId = 0;       // extended popups
    std::vector<MenuItemTemplate> children;

    // The text before the tab, and the accelerator text after it.
    std::wstring Label() const;
    std::wstring AcceleratorText() const;
};

struct MenuTemplate {
    bool extended = false;
    DWORD helpId = 0;
    std::vector<MenuItemTemplate> items;
};

std::optional<MenuTemplate> ParseMenuTemplate(const BYTE* data, size_t size, std::string* error = nullptr);

// Accelerator flags.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct AccelEntry {
    BYTE fVirt = 0; // FVIRTKEY, FSHIFT, FCONTROL, FALT, FNOINVERT
    WORD key = 0;   // a virtual key with FVIRTKEY, else a character
    WORD cmd = 0;
    bool operator==(const AccelEntry&) const = default;
};

// Entries of 8 bytes (flags, key, command, padding); the one with flag 0x80 is the last.
std::optional<std::vector<AccelEntry>> ParseAcceleratorTable(const BYTE* data, size_t size, std::string* error = nullptr);

// A toolbar: button size and the command of each button, 0 for a separator. Its pictures are
// the bitmap resource of the same id, one button width each (separators take none).
struct ToolbarTemplate {
    WORD width = 0;
    WORD height = 0;
    std::vector<WORD> items;
    int ButtonCount() const;
};

std::optional<ToolbarTemplate> ParseToolbarTemplate(const BYTE* data, size_t size, std::string* error = nullptr);

// Icons (one or more sizes), cursors and bitmaps: pictures as PNG or BMP file bytes.
struct ImageTemplate {
    enum Format : BYTE { Png = 1, Bmp = 2 };
    WORD width = 0, height = 0;
    WORD hotX = 0, hotY = 0; // cursors
    Format format = Png;
    std::span<const BYTE> bytes; // points into the resource
};

std::optional<std::vector<ImageTemplate>> ParseImageResource(const BYTE* data, size_t size, std::string* error = nullptr);

} // namespace tsl::ui
