// Binary dialog templates: the extended form (first words 1 and 0xFFFF) and the classic form,
// as resources of type RT_DIALOG carry them. All numbers little-endian; sizes in dialog units.
#pragma once
#include "platform/uibase/uitypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tsl::ui {

struct DialogItemTemplate {
    DWORD helpId = 0;   // 0 in the classic form
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;       // 16 bits in the classic form, widened without sign
    std::wstring className; // empty when the class is an atom
    WORD classAtom = 0;     // 0x80 button ... 0x85 combo box; 0 when named
    std::wstring title;     // empty when the title is an ordinal
    bool titleIsOrdinal = false;
    WORD titleOrdinal = 0;  // e.g. the icon id of an SS_ICON static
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
    WORD weight = 0;    // 0 in the classic form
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

} // namespace tsl::ui
