/*
 * Turns binary dialog, menu, accelerator, toolbar and image resources into template structures.
 * Each parser reads through one ResReader, lets failed reads yield zeros and checks the reader at
 * the end, so the first failure discards the whole result and, when `error` is given, is reported
 * as "<kind>: <reason>". Dialogs and menus each come in a classic and an extended layout, told
 * apart by a leading signature or version word.
 */
#include "platform/uibase/restemplates.h"

#include "platform/uibase/resreader.h"
#include "platform/uibase/styles.h"

#include <algorithm>

namespace tsl::ui {

using detail::ResReader;

int DialogPointSize(const DialogTemplate& t)
{
    if (!t.hasFont)
        return 0;
    // Sizes above 32767 are taken as negative 16-bit values and give their magnitude: 65526
    // returns 10.
    return t.pointSize > 32767 ? 65536 - int(t.pointSize) : int(t.pointSize);
}

namespace {

void ReadItemClassAndTitle(ResReader& r, DialogItemTemplate& item)
{
    bool classIsOrdinal = false;
    // Whether the class was an ordinal is not kept; an ordinal lands in classAtom.
    r.TextOrOrdinal("item class", item.className, item.classAtom, classIsOrdinal);
    r.TextOrOrdinal("item title", item.title, item.titleOrdinal, item.titleIsOrdinal);
}

bool ReadItem(ResReader& r, bool extended, DialogItemTemplate& item)
{
    // Items start at 4-byte boundaries counted from the start of the template.
    if (!r.Align(4, "item alignment"))
        return false;
    // The extended layout puts the help id first and swaps style and extended style.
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
    item.id = extended ? r.Dword("item id") : r.Word("item id");
    ReadItemClassAndTitle(r, item);
    WORD extra = r.Word("item extra count");
    if (!r.ok())
        return false;
    // The classic form counts its size word in the creation data.
    size_t bytes = extended ? extra : (extra >= 2 ? extra - 2u : 0u);
    // Checked before the copy so that here() + bytes stays inside the data.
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
    // The extended form starts with the words 1 and 0xFFFF; anything else is read as the classic
    // form, which begins directly with the style.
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
    // An ordinal menu sets hasMenu through TextOrOrdinal, a named one through its text.
    t.hasMenu = t.hasMenu || !t.menuName.empty();
    r.TextOrOrdinal("class", t.className, t.classAtom, classIsOrdinal);
    t.title = r.Text("title");
    // The font block exists only with DS_SETFONT; the extended form adds weight, italic and
    // character set before the face name.
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = r.Word("font size");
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
    // Reading stops at the first item that fails, and the check below then rejects the whole
    // template.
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

std::wstring MenuItemTemplate::Label() const
{
    // Label and AcceleratorText split at the first tab: "&Open\tCtrl+O" gives "&Open" and
    // "Ctrl+O"; without a tab the label is the whole text and the accelerator text is empty.
    return text.substr(0, text.find(L'\t'));
}

std::wstring MenuItemTemplate::AcceleratorText() const
{
    size_t tab = text.find(L'\t');
    return tab == std::wstring::npos ? std::wstring() : text.substr(tab + 1);
}

namespace {

template <class T>
std::optional<T> Result(ResReader& r, T value, const char* what, std::string* error)
{
    if (r.ok())
        return value;
    if (error) {
        error->assign(what);
        error->append(": ");
        error->append(r.what());
    }
    return std::nullopt;
}

// Top-level items are depth 0, so popups may nest 16 levels deep; the limit bounds the recursion
// on malformed data.
constexpr int kMaxMenuDepth = 16;

bool ReadClassicItems(ResReader& r, std::vector<MenuItemTemplate>& items, int depth)
{
    if (depth > kMaxMenuDepth)
        return r.Fail("menu nests deeper than " + std::to_string(kMaxMenuDepth) + " levels");
    for (;;) {
        MenuItemTemplate m;
        WORD flags = r.Word("menu item flags");
        m.popup = flags & MF_POPUP;
        // Popup items carry no id word; their children follow right after their text.
        if (!m.popup)
            m.id = r.Word("menu item id");
        m.text = r.Text("menu item text");
        if (!r.ok())
            return false;
        // MF_END is dropped from the stored flags; it only marks the last item of this level.
        m.flags = flags & ~MF_END;
        m.grayed = flags & (MF_GRAYED | MF_DISABLED);
        m.checked = flags & MF_CHECKED;
        m.rightJustify = flags & MF_HELP;
        m.breakBefore = flags & (MF_MENUBREAK | MF_MENUBARBREAK);
        // A plain item with id 0 and no text is a separator even without MF_SEPARATOR.
        m.separator = !m.popup && ((m.id == 0 && m.text.empty()) || (flags & MF_SEPARATOR));
        if (m.popup && !ReadClassicItems(r, m.children, depth + 1))
            return false;
        items.push_back(std::move(m));
        // The loop ends only at MF_END or a failed read, so data ending without the marker fails
        // at the next flags word.
        if (flags & MF_END)
            return true;
    }
}

bool ReadExtendedItems(ResReader& r, std::vector<MenuItemTemplate>& items, int depth)
{
    if (depth > kMaxMenuDepth)
        return r.Fail("menu nests deeper than " + std::to_string(kMaxMenuDepth) + " levels");
    for (;;) {
        MenuItemTemplate m;
        // Every extended item starts on a 4-byte boundary, and a popup's help id is aligned again
        // after its text.
        if (!r.Align(4, "menu item alignment"))
            return false;
        m.flags = r.Dword("menu item type");
        m.state = r.Dword("menu item state");
        m.id = r.Dword("menu item id");
        // In this word 0x01 marks a popup and 0x80 the last item of the level.
        WORD flags = r.Word("menu item flags");
        m.text = r.Text("menu item text");
        m.popup = flags & 0x01;
        if (m.popup) {
            r.Align(4, "popup alignment");
            m.helpId = r.Dword("popup help id");
        }
        if (!r.ok())
            return false;
        m.separator = m.flags & MFT_SEPARATOR;
        m.grayed = m.state & MFS_GRAYED;
        m.checked = m.state & MFS_CHECKED;
        m.rightJustify = m.flags & MFT_RIGHTJUSTIFY;
        m.breakBefore = m.flags & (MFT_MENUBREAK | MFT_MENUBARBREAK);
        if (m.popup && !ReadExtendedItems(r, m.children, depth + 1))
            return false;
        items.push_back(std::move(m));
        if (flags & 0x80)
            return true;
    }
}

} // namespace

std::optional<MenuTemplate> ParseMenuTemplate(const BYTE* data, size_t size, std::string* error)
{
    ResReader r(data, size);
    MenuTemplate t;
    WORD version = r.Word("menu version");
    WORD offset = r.Word("menu header size");
    if (r.ok() && version == 1) {
        t.extended = true;
        t.helpId = r.Dword("menu help id");
        // The offset counts from the end of the offset word and includes the 4-byte help id, so 4
        // means the items follow at once.
        if (offset < 4)
            r.Fail("menu item offset " + std::to_string(offset) + " is too small");
        else
            r.Skip(offset - 4u, "menu header");
        ReadExtendedItems(r, t.items, 0);
    } else if (r.ok() && version == 0) {
        r.Skip(offset, "menu header");
        ReadClassicItems(r, t.items, 0);
    } else if (r.ok()) {
        r.Fail("unknown menu version " + std::to_string(version));
    }
    return Result(r, std::move(t), "menu", error);
}

std::optional<std::vector<AccelEntry>> ParseAcceleratorTable(const BYTE* data, size_t size, std::string* error)
{
    ResReader r(data, size);
    std::vector<AccelEntry> entries;
    for (;;) {
        // Each entry takes 8 bytes: flags, key, command and a padding word; 0x80 in the flags
        // marks the last entry and is cut off, fVirt keeping the low 7 bits.
        WORD flags = r.Word("accelerator flags");
        AccelEntry e;
        e.key = r.Word("accelerator key");
        e.cmd = r.Word("accelerator command");
        r.Word("accelerator padding");
        // Data that ends before the last-entry mark, empty data included, fails here and the whole
        // table is rejected.
        if (!r.ok())
            break;
        e.fVirt = BYTE(flags & 0x7F);
        entries.push_back(e);
        if (flags & 0x80)
            break;
    }
    return Result(r, std::move(entries), "accelerator table", error);
}

int ToolbarTemplate::ButtonCount() const
{
    int n = 0;
    for (WORD id : items)
        n += id != 0;
    return n;
}

std::optional<ToolbarTemplate> ParseToolbarTemplate(const BYTE* data, size_t size, std::string* error)
{
    ResReader r(data, size);
    ToolbarTemplate t;
    // Header: version (must be 1), button width and height, and the item count, followed by that
    // many 16-bit items.
    WORD version = r.Word("toolbar version");
    t.width = r.Word("toolbar button width");
    t.height = r.Word("toolbar button height");
    WORD count = r.Word("toolbar item count");
    if (r.ok() && version != 1)
        r.Fail("unknown toolbar version " + std::to_string(version));
    for (WORD i = 0; i < count && r.ok(); ++i)
        t.items.push_back(r.Word("toolbar item"));
    return Result(r, std::move(t), "toolbar", error);
}

std::optional<std::vector<ImageTemplate>> ParseImageResource(const BYTE* data, size_t size, std::string* error)
{
    ResReader r(data, size);
    std::vector<ImageTemplate> images;
    BYTE magic[4] = {r.Byte("image magic"), r.Byte("image magic"), r.Byte("image magic"), r.Byte("image magic")};
    // A picture resource begins with the four bytes "TSLI", then version 1 and a nonzero picture
    // count.
    if (r.ok() && !(magic[0] == 'T' && magic[1] == 'S' && magic[2] == 'L' && magic[3] == 'I'))
        r.Fail("not an image resource");
    WORD version = r.Word("image version");
    WORD count = r.Word("image count");
    if (r.ok() && version != 1)
        r.Fail("unknown image version " + std::to_string(version));
    if (r.ok() && count == 0)
        r.Fail("image resource without pictures");
    for (WORD i = 0; i < count && r.ok(); ++i) {
        // Each picture record has 20 bytes: width, height and hot spot, a format byte and 3
        // reserved bytes, then the picture's offset from the start of the resource and its size.
        ImageTemplate img;
        img.width = r.Word("image width");
        img.height = r.Word("image height");
        img.hotX = r.Word("hot spot x");
        img.hotY = r.Word("hot spot y");
        BYTE format = r.Byte("image format");
        r.Skip(3, "image reserved bytes");
        DWORD offset = r.Dword("image offset");
        DWORD bytes = r.Dword("image size");
        if (!r.ok())
            break;
        if (format != ImageTemplate::Png && format != ImageTemplate::Bmp)
            r.Fail("unknown image format " + std::to_string(format));
        else if (offset > size || bytes > size - offset)
            r.Fail("picture " + std::to_string(i) + " lies outside the resource");
        img.format = ImageTemplate::Format(format);
        img.bytes = std::span<const BYTE>(data + offset, bytes);
        images.push_back(img);
    }
    return Result(r, std::move(images), "image", error);
}

} // namespace tsl::ui
