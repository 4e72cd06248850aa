/*
 * Parses binary dialog templates with a ResReader cursor. ParseDialogTemplate reads the header,
 * the optional font block and then each item through ReadItem, which reads the fixed fields, the
 * class and title, and the creation data. Single reads are not checked. The reader's ok state is
 * tested before reserving, in the loop and at the end, and a failure there yields nullopt with the
 * reader's message.
 */
#include "platform/uibase/dlgtemplate.h"

#include "platform/uibase/resreader.h"
#include "platform/uibase/styles.h"

#include <algorithm>

namespace tsl::ui {

using detail::ResReader;

int DialogPointSize(const DialogTemplate& t)
{
    if (!t.hasFont)
        return 0;
    // Example: a raw 65528 gives 65536 - 65528 = 8, and a raw 10 stays 10.
    return t.pointSize > 32767 ? 65536 - int(t.pointSize) : int(t.pointSize);
}

namespace {

void ReadItemClassAndTitle(ResReader& r, DialogItemTemplate& item)
{
    bool classIsOrdinal = false;
    // The class flag is dropped; the item tells an atom by a nonzero classAtom and an empty
    // className.
    r.TextOrOrdinal("item class", item.className, item.classAtom, classIsOrdinal);
    r.TextOrOrdinal("item title", item.title, item.titleOrdinal, item.titleIsOrdinal);
}

bool ReadItem(ResReader& r, bool extended, DialogItemTemplate& item)
{
    if (!r.Align(4, "item alignment"))
        return false;
    // The extended form puts the help id first and reads the extended style before the style, the
    // reverse of the classic order.
    if (extended) {
        item.helpId = r.Dword("item help id");
        item.exStyle = r.Dword("item extended style");
        item.style = r.Dword("item style");
    } else {
        item.style = r.Dword("item style");
        item.exStyle = r.Dword("item extended style");
    }
    item.x = short(r.Word("item x"));
    item.y = short(r.Word("item y"));
    item.cx = short(r.Word("item width"));
    item.cy = short(r.Word("item height"));
    // The extended id is a DWORD and the classic one a WORD, so ControlId has to fold both
    // all-ones values to -1.
    item.id = extended ? r.Dword("item id") : r.Word("item id");
    ReadItemClassAndTitle(r, item);
    WORD extra = r.Word("item extra count");
    if (!r.ok())
        return false;
    // The classic form counts its size word in the creation data.
    size_t bytes = extended ? extra : (extra >= 2 ? extra - 2u : 0u);
    // Example: a classic extra count of 6 carries 4 bytes, and a count of 0 or 1 carries none.
    // Checking the bound first keeps here() + bytes inside the data.
    if (bytes > r.remaining())
        return r.Fail("creation data of " + std::to_string(bytes) + " bytes runs past the end at byte " +
                      std::to_string(r.offset()));
    item.extra.assign(r.here(), r.here() + bytes);
    return r.Skip(bytes, "item extra data");
}

} // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const BYTE* data, size_t size, std::string* error)
{
    ResReader r(data, size);
    DialogTemplate t;
    WORD count = 0;
    // Data shorter than 4 bytes cannot match the signature and is read in the classic form.
    if (size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF) {
        t.extended = true;
        r.Skip(4, "signature");
        t.helpId = r.Dword("help id");
        t.exStyle = r.Dword("extended style");
        t.style = r.Dword("style");
    } else {
        t.style = r.Dword("style");
        t.exStyle = r.Dword("extended style");
    }
    count = r.Word("item count");
    t.x = short(r.Word("x"));
    t.y = short(r.Word("y"));
    t.cx = short(r.Word("width"));
    t.cy = short(r.Word("height"));
    bool classIsOrdinal = false;
    r.TextOrOrdinal("menu", t.menuName, t.menuId, t.hasMenu);
    // A menu given by name counts as present even though the ordinal flag stays false.
    t.hasMenu = t.hasMenu || !t.menuName.empty();
    r.TextOrOrdinal("class", t.className, t.classAtom, classIsOrdinal);
    t.title = r.Text("title");
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = r.Word("font size");
        // Weight, italic and character set exist only in the extended form; classic templates keep
        // the defaults.
        if (t.extended) {
            t.weight = r.Word("font weight");
            t.italic = r.Byte("font italic") != 0;
            t.charset = r.Byte("font character set");
        }
        t.typeface = r.Text("font face");
    }
    // An item takes at least 18 bytes: never reserve for more than the data can hold.
    if (r.ok())
        t.items.reserve(std::min<size_t>(count, r.remaining() / 18));
    // A failed item ends the loop; whether the template is returned then rests on the reader's
    // state.
    for (WORD i = 0; i < count && r.ok(); ++i) {
        DialogItemTemplate item;
        if (!ReadItem(r, t.extended, item))
            break;
        t.items.push_back(std::move(item));
    }
    if (!r.ok()) {
        if (error)
            *error = "dialog template: " + r.what();
        return std::nullopt;
    }
    return t;
}

} // namespace tsl::ui
