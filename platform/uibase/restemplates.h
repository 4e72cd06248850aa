// The binary forms of the resources as the resource compiler emits them, read into plain
// structures by the one bounded reader (resreader.h): dialog templates (the extended form, first
// words 1 and 0xFFFF, and the classic form; sizes in dialog units), menus, accelerator tables,
// toolbars and images. All numbers little-endian. Every read is bounded; bad data gives nothing.
#pragma once
#include "platform/uibase/uitypes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tsl::ui {

struct DialogItemTemplate {
    DWORD helpId = 0; // 0 in the classic form
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;           // 16 bits in the classic form, widened without sign
    std::wstring className; // empty when the class is an atom
    WORD classAtom = 0;     // 0x80 button ... 0x85 combo box; 0 when named
    std::wstring title;     // empty when the title is an ordinal
    bool titleIsOrdinal = false;
    WORD titleOrdinal = 0;   // e.g. the icon id of an SS_ICON static
    std::vector<BYTE> extra; // creation data

    // The control id as a signed number: IDC_STATIC (-1) reads -1 in both forms.
    int ControlId() const { return id == 0xFFFF || id == 0xFFFFFFFFu ? -1 : int(id); }
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    // Menu and window class: none, an ordinal or a name.
    bool hasMenu = false;
    WORD menuId = 0;
    std::wstring menuName;
    WORD classAtom = 0;
    std::wstring className;
    std::wstring title;
    // Font block, present only with DS_SETFONT. The point size is the raw 16-bit value.
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 0; // 0 in the classic form
    bool italic = false;
    BYTE charset = 0;
    std::wstring typeface;
    std::vector<DialogItemTemplate> items;
};

// The template's font size in points: a 16-bit value above 32767 is a negative number whose
// magnitude counts. 0 without a font block.
int DialogPointSize(const DialogTemplate& t);

// Parses a template; nothing when the data is cut short or malformed (the reason in `error`).
std::optional<DialogTemplate> ParseDialogTemplate(const BYTE* data, size_t size, std::string* error = nullptr);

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
    UINT id = 0;       // 0 for a popup of the classic form and for separators
    std::wstring text; // with "&" mnemonics and a "\t" before the accelerator text
    bool popup = false;
    bool separator = false;
    bool grayed = false; // grayed or disabled
    bool checked = false;
    bool rightJustify = false; // HELP: aligned right in a menu bar
    bool breakBefore = false;  // MENUBREAK or MENUBARBREAK
    UINT flags = 0;            // the classic form's flags, or the extended form's type
    UINT state = 0;            // the extended form's state
    DWORD helpId = 0;          // extended popups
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
std::optional<std::vector<AccelEntry>> ParseAcceleratorTable(const BYTE* data, size_t size,
                                                             std::string* error = nullptr);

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

std::optional<std::vector<ImageTemplate>> ParseImageResource(const BYTE* data, size_t size,
                                                             std::string* error = nullptr);

} // namespace tsl::ui
