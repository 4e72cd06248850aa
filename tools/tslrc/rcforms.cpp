// Dialogs, menus, accelerator tables and toolbars.
#include "tools/tslrc/rccompiler.h"

#include "platform/text.h"
#include "platform/uibase/styles.h"

#include <algorithm>

using namespace tsl::ui;

namespace tslrc {

// DIALOGEX name x, y, cx, cy [, help id] / options / BEGIN controls END
void Compiler::Dialog(Lexer& lex, const ResKey& name, int line)
{
    // Memory options come before the coordinates and are skipped.
    SkipMemoryOptions(lex);
    std::int64_t box[4];
    // Exactly four coordinates, with a comma required only between them.
    for (int i = 0; i < 4; ++i) {
        if (i)
            Expect(lex, ",", "between the dialog's coordinates");
        box[i] = Expr(lex);
    }
    std::uint32_t helpId = 0;
    // An optional fifth value after a comma is the dialog's help id.
    if (Accept(lex, ","))
        helpId = std::uint32_t(Expr(lex));
    // Kept optional so that an explicit STYLE 0 differs from no STYLE at all, which gets the
    // default popup style further down.
    std::optional<std::uint32_t> style;
    std::uint32_t exStyle = 0;
    bool caption = false, font = false;
    std::u16string title, face;
    TextOrOrdinal menu, cls;
    bool hasMenu = false, hasClass = false;
    std::int64_t pointSize = 0, weight = 0, italic = 0, charset = 1;
    // Options come in any order, and a repeated option overwrites the earlier one. The loop stops
    // at the first token that is none of them, which Begin then requires to open the control list.
    for (;;) {
        if (AcceptKeyword(lex, "STYLE"))
            style = Style(lex, 0);
        else if (AcceptKeyword(lex, "EXSTYLE"))
            exStyle = Style(lex, 0);
        else if (AcceptKeyword(lex, "CAPTION")) {
            title = String(lex, "CAPTION");
            caption = true;
        } else if (AcceptKeyword(lex, "FONT")) {
            int l = lex.Peek().line;
            pointSize = Expr(lex);
            // Accepts both signed and unsigned 16-bit sizes, from -32768 to 0xFFFF. Only the low
            // 16 bits are written later.
            if (pointSize < -32768 || pointSize > 0xFFFF)
                lex.Fail(l, "font size does not fit 16 bits");
            Expect(lex, ",", "after the font size");
            face = String(lex, "the font face");
            // Weight, italic and charset may each be left off, but only from the end, in that
            // order; charset defaults to 1.
            if (Accept(lex, ",")) {
                weight = Expr(lex);
                if (Accept(lex, ",")) {
                    italic = Expr(lex);
                    if (Accept(lex, ","))
                        charset = Expr(lex);
                }
            }
            font = true;
        } else if (AcceptKeyword(lex, "MENU")) {
            // A numbered menu name becomes an ordinal, and a named one becomes text.
            ResKey m = Name(lex);
            menu.isOrdinal = !m.named;
            menu.ordinal = m.id;
            menu.text = m.name;
            hasMenu = true;
        } else if (AcceptKeyword(lex, "CLASS")) {
            // A quoted class is kept as text; any other value must fit 16 bits and becomes an
            // ordinal.
            if (lex.Peek().kind == Token::String)
                cls.text = String(lex, "CLASS");
            else {
                int l = lex.Peek().line;
                cls.isOrdinal = true;
                cls.ordinal = Word(lex, Expr(lex), l, "class");
            }
            hasClass = true;
        } else if (AcceptKeyword(lex, "LANGUAGE")) {
            // LANGUAGE is rejected among the options, where it would otherwise end the loop.
            lex.Fail(lex.Peek().line, "LANGUAGE belongs before the resource, once per file");
        } else {
            break;
        }
    }
    std::vector<Control> controls;
    Begin(lex, "the dialog's controls");
    Controls(lex, controls);
    // The control count is written as a 16-bit field.
    if (controls.size() > 0xFFFF)
        lex.Fail(line, "too many controls");

    // CAPTION and FONT add their bits even to an explicit STYLE.
    std::uint32_t s = style.value_or(WS_POPUP | WS_BORDER | WS_SYSMENU);
    if (caption)
        s |= WS_CAPTION;
    if (font)
        s |= DS_SETFONT;
    Writer w;
    // Version 1 and signature 0xFFFF of the extended dialog template.
    w.u16(1);
    w.u16(0xFFFF);
    w.u32(helpId);
    w.u32(exStyle);
    w.u32(s);
    w.u16(unsigned(controls.size()));
    // Each coordinate is cut to 16 bits, so -1 is written as 0xFFFF.
    for (std::int64_t v : box)
        w.u16(unsigned(v & 0xFFFF));
    // A single zero unit stands for no menu (and below, for no class).
    if (hasMenu)
        menu.Write(w);
    else
        w.u16(0);
    if (hasClass)
        cls.Write(w);
    else
        w.u16(0);
    w.text(title);
    // The font block follows the style bit, so an explicit STYLE holding DS_SETFONT without a FONT
    // statement writes size 0, weight 0 and an empty face.
    if (s & DS_SETFONT) {
        w.u16(unsigned(pointSize & 0xFFFF));
        // Weight is cut to 16 bits, and italic and charset to 8 bits each.
        w.u16(unsigned(weight));
        w.u8(unsigned(italic));
        w.u8(unsigned(charset));
        w.text(face);
    }
    for (const Control& c : controls) {
        // Every control item starts on a four-byte boundary of the buffer.
        w.align4();
        w.u32(c.helpId);
        w.u32(c.exStyle);
        w.u32(c.style);
        for (std::int64_t v : {c.x, c.y, c.cx, c.cy})
            w.u16(unsigned(v & 0xFFFF));
        w.u32(c.id);
        c.cls.Write(w);
        c.text.Write(w);
        w.u16(0); // no creation data
    }
    Add(lex, line, kRtDialog, name, std::move(w.b));
}

void Compiler::Controls(Lexer& lex, std::vector<Control>& controls)
{
    struct Kind {
        const char* keyword;
        std::uint16_t atom;  // predefined class, 0 for CONTROL
        std::uint32_t style; // default bits besides WS_CHILD | WS_VISIBLE
        bool hasText;
    };
    // Searched in order without regard to case; the keywords are all distinct, so at most one
    // entry matches.
    static const Kind kKinds[] = {
        {"CONTROL", 0, 0, true},
        {"LTEXT", CLASS_STATIC, SS_LEFT | WS_GROUP, true},
        {"CTEXT", CLASS_STATIC, SS_CENTER | WS_GROUP, true},
        {"RTEXT", CLASS_STATIC, SS_RIGHT | WS_GROUP, true},
        {"ICON", CLASS_STATIC, SS_ICON, true},
        {"PUSHBUTTON", CLASS_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, true},
        {"DEFPUSHBUTTON", CLASS_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"CHECKBOX", CLASS_BUTTON, BS_CHECKBOX | WS_TABSTOP, true},
        {"AUTOCHECKBOX", CLASS_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, true},
        {"STATE3", CLASS_BUTTON, BS_3STATE | WS_TABSTOP, true},
        {"AUTO3STATE", CLASS_BUTTON, BS_AUTO3STATE | WS_TABSTOP, true},
        {"RADIOBUTTON", CLASS_BUTTON, BS_RADIOBUTTON, true},
        {"AUTORADIOBUTTON", CLASS_BUTTON, BS_AUTORADIOBUTTON, true},
        {"GROUPBOX", CLASS_BUTTON, BS_GROUPBOX, true},
        {"EDITTEXT", CLASS_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        {"COMBOBOX", CLASS_COMBOBOX, CBS_SIMPLE | WS_TABSTOP, false},
        {"LISTBOX", CLASS_LISTBOX, LBS_NOTIFY | WS_BORDER, false},
        {"SCROLLBAR", CLASS_SCROLLBAR, SBS_HORZ, false},
    };
    // Class names that CONTROL turns into predefined class ordinals.
    static const std::pair<const char*, std::uint16_t> kClassNames[] = {
        {"BUTTON", CLASS_BUTTON},   {"EDIT", CLASS_EDIT},           {"STATIC", CLASS_STATIC},
        {"LISTBOX", CLASS_LISTBOX}, {"SCROLLBAR", CLASS_SCROLLBAR}, {"COMBOBOX", CLASS_COMBOBOX},
    };
    while (!AtEnd(lex)) {
        Token kw = lex.Next();
        const Kind* kind = nullptr;
        if (kw.kind == Token::Ident)
            for (const Kind& k : kKinds)
                if (EqualsKeyword(kw.text, k.keyword))
                    kind = &k;
        if (!kind)
            lex.Fail(kw.line, "unknown control statement '" + kw.text + "'");
        Control c;
        // CONTROL is the only kind whose class ordinal is 0.
        const bool isControl = kind->atom == 0;
        const bool isIcon = EqualsKeyword(kw.text, "ICON");
        // A text is either quoted or a number that must fit 16 bits, and a comma always follows
        // it.
        if (kind->hasText) {
            if (lex.Peek().kind == Token::String) {
                c.text.text = String(lex, "the control text");
            } else {
                int l = lex.Peek().line;
                c.text.isOrdinal = true;
                c.text.ordinal = Word(lex, Expr(lex), l, "control text ordinal");
            }
            Expect(lex, ",", "after the control text");
        }
        c.id = std::uint32_t(Expr(lex));
        Expect(lex, ",", "after the control id");
        // WS_CHILD and WS_VISIBLE are part of every control's starting style; CONTROL passes this
        // value to Style as the base for its own style expression.
        std::uint32_t base = WS_CHILD | WS_VISIBLE | kind->style;
        if (isControl) {
            // A quoted class is upper-cased as ASCII before the lookup, so "button" becomes the
            // button ordinal; any other quoted name is kept as text.
            if (lex.Peek().kind == Token::String) {
                std::u16string name = String(lex, "the class");
                std::string upper = tsl::AsciiUpper(tsl::WideToNarrow(tsl::FromUtf16(name)));
                c.cls.text = name;
                for (auto& [n, atom] : kClassNames)
                    if (upper == n) {
                        c.cls.isOrdinal = true;
                        c.cls.ordinal = atom;
                    }
            } else {
                // An unquoted class must be one of the known names.
                Token cl = lex.Next();
                for (auto& [n, atom] : kClassNames)
                    if (cl.kind == Token::Ident && EqualsKeyword(cl.text, n)) {
                        c.cls.isOrdinal = true;
                        c.cls.ordinal = atom;
                    }
                if (!c.cls.isOrdinal)
                    lex.Fail(cl.line, "expected a class name after the control id");
            }
            Expect(lex, ",", "after the class");
            c.style = Style(lex, base);
            Expect(lex, ",", "after the style");
        } else {
            c.cls.isOrdinal = true;
            c.cls.ordinal = kind->atom;
            c.style = base;
        }
        std::int64_t* box[4] = {&c.x, &c.y, &c.cx, &c.cy};
        // ICON needs only x and y; cx and cy are read only when a comma follows. For example, ICON
        // "a", 1, 10, 20 gives x 10, y 20, cx 0 and cy 0.
        int needed = isIcon ? 2 : 4;
        for (int i = 0; i < 4; ++i) {
            if (i >= needed && !IsPunct(lex, ","))
                break;
            if (i)
                Expect(lex, ",", "between the control's coordinates");
            *box[i] = Expr(lex);
        }
        // CONTROL has already read its style, so only the other kinds take an optional style here;
        // the extended style and the help id follow, each after its own comma.
        if (!isControl && Accept(lex, ","))
            c.style = Style(lex, base);
        if (Accept(lex, ","))
            c.exStyle = Style(lex, 0);
        if (Accept(lex, ","))
            c.helpId = std::uint32_t(Expr(lex));
        controls.push_back(std::move(c));
    }
}

// MENU: flag words after the id; MENUEX: id, type, state (and help id for a popup) as numbers.
std::vector<MenuItem> Compiler::MenuItems(Lexer& lex, bool extended)
{
    // Flag words and the bits they add to a plain MENU item's option word.
    static const std::pair<const char*, std::uint32_t> kFlags[] = {
        {"GRAYED", 0x0001},       {"INACTIVE", 0x0002},  {"CHECKED", 0x0008},
        {"MENUBARBREAK", 0x0020}, {"MENUBREAK", 0x0040}, {"HELP", 0x4000},
    };
    // Commas between flags are optional, and a comma with no flag after it is swallowed. Each pass
    // tries every flag, and the loop ends when a pass finds none.
    auto flags = [&](MenuItem& item) {
        for (;;) {
            Accept(lex, ",");
            bool found = false;
            for (auto& [n, v] : kFlags)
                if (AcceptKeyword(lex, n)) {
                    item.flags |= v;
                    found = true;
                }
            if (!found)
                return;
        }
    };
    std::vector<MenuItem> items;
    Begin(lex, "the menu's items");
    while (!AtEnd(lex)) {
        MenuItem item;
        int line = lex.Peek().line;
        if (AcceptKeyword(lex, "MENUITEM")) {
            if (AcceptKeyword(lex, "SEPARATOR")) {
                // 0x800 is the separator type used by MENUEX. In the plain form a separator is
                // written with zero flags, a zero id and an empty text.
                item.separator = true;
                item.type = 0x800;
            } else {
                item.text = String(lex, "MENUITEM");
                // Each field may be left empty between commas and then stays 0. For example,
                // MENUITEM "x", , 4 skips the id and sets the type to 4.
                if (extended) {
                    if (Accept(lex, ",") && !IsPunct(lex, ","))
                        item.id = std::uint32_t(Expr(lex));
                    if (Accept(lex, ",") && !IsPunct(lex, ","))
                        item.type = std::uint32_t(Expr(lex));
                    if (Accept(lex, ","))
                        item.state = std::uint32_t(Expr(lex));
                } else {
                    Expect(lex, ",", "after the menu text");
                    item.id = std::uint32_t(Expr(lex));
                    // Plain menu ids are written as 16-bit words.
                    if (item.id > 0xFFFF)
                        lex.Fail(line, "menu id does not fit 16 bits");
                    flags(item);
                }
            }
        } else if (AcceptKeyword(lex, "POPUP")) {
            item.popup = true;
            item.text = String(lex, "POPUP");
            if (extended) {
                if (Accept(lex, ",") && !IsPunct(lex, ","))
                    item.id = std::uint32_t(Expr(lex));
                if (Accept(lex, ",") && !IsPunct(lex, ","))
                    item.type = std::uint32_t(Expr(lex));
                if (Accept(lex, ",") && !IsPunct(lex, ","))
                    item.state = std::uint32_t(Expr(lex));
                if (Accept(lex, ","))
                    item.helpId = std::uint32_t(Expr(lex));
            } else {
                flags(item);
            }
            // The recursive call reads the popup's own BEGIN … END block, and a popup with no
            // items is rejected.
            item.children = MenuItems(lex, extended);
            if (item.children.empty())
                lex.Fail(line, "POPUP without items");
        } else {
            lex.Fail(line, "expected MENUITEM or POPUP, found '" + lex.Peek().text + "'");
        }
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

// Writes the items depth-first, putting each popup's children right after it. At every level the
// 0x80 bit marks the last item, which is how a reader finds the end of that level.
void WriteMenu(Writer& w, const std::vector<MenuItem>& items, bool extended)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& m = items[i];
        const bool last = i + 1 == items.size();
        if (extended) {
            // In the extended form each item, and the help id of a popup, starts on a four-byte
            // boundary.
            w.align4();
            w.u32(m.type);
            w.u32(m.state);
            w.u32(m.id);
            // Bit 0x01 marks a popup and 0x80 marks the last item.
            w.u16((m.popup ? 0x01 : 0) | (last ? 0x80 : 0));
            w.text(m.text);
            if (m.popup) {
                w.align4();
                w.u32(m.helpId);
            }
        } else {
            // 0x10 marks a popup, and a popup item has no id word.
            w.u16(m.flags | (m.popup ? 0x10 : 0) | (last ? 0x80 : 0));
            if (!m.popup)
                w.u16(m.id);
            w.text(m.text);
        }
        if (m.popup)
            WriteMenu(w, m.children, extended);
    }
}

} // namespace

void Compiler::Menu(Lexer& lex, const ResKey& name, int line, bool extended)
{
    SkipMemoryOptions(lex);
    std::vector<MenuItem> items = MenuItems(lex, extended);
    if (items.empty())
        lex.Fail(line, "menu without items");
    Writer w;
    // Extended header: version 1, an offset of 4 to the items, then a zero help id. The plain
    // header is two zero words.
    if (extended) {
        w.u16(1);
        w.u16(4);
        w.u32(0);
    } else {
        w.u16(0);
        w.u16(0);
    }
    WriteMenu(w, items, extended);
    Add(lex, line, kRtMenu, name, std::move(w.b));
}

// ACCELERATORS: key, command [, VIRTKEY | ASCII] [, NOINVERT] [, ALT] [, SHIFT] [, CONTROL]
void Compiler::Accelerators(Lexer& lex, const ResKey& name, int line)
{
    SkipMemoryOptions(lex);
    Begin(lex, "the accelerator table");
    struct Entry {
        unsigned flags, key, id;
    };
    std::vector<Entry> entries;
    while (!AtEnd(lex)) {
        int l = lex.Peek().line;
        Entry e{0, 0, 0};
        bool fromText = false;
        std::u16string text;
        // A quoted key is either one character or ^ with a letter, which gives the control code:
        // "^C" gives 'C' & 0x1F = 3.
        if (lex.Peek().kind == Token::String) {
            text = lex.Next().string;
            fromText = true;
            if (text.size() == 2 && text[0] == u'^' &&
                ((text[1] >= u'A' && text[1] <= u'Z') || (text[1] >= u'a' && text[1] <= u'z')))
                e.key = unsigned(text[1] & 0x1F);
            else if (text.size() == 1)
                e.key = text[0];
            else
                lex.Fail(l, "an accelerator key text is one character or ^ and a letter");
        } else {
            // A numeric key must fit 16 bits.
            e.key = Word(lex, Expr(lex), l, "accelerator key");
        }
        Expect(lex, ",", "after the accelerator key");
        e.id = Word(lex, Expr(lex), l, "accelerator command");
        // ASCII adds no bit; it is only accepted.
        static const std::pair<const char*, unsigned> kOptions[] = {
            {"VIRTKEY", 0x01}, {"NOINVERT", 0x02}, {"SHIFT", 0x04}, {"CONTROL", 0x08}, {"ALT", 0x10}, {"ASCII", 0},
        };
        while (Accept(lex, ",")) {
            Token o = lex.Next();
            bool known = false;
            for (auto& [n, v] : kOptions)
                if (o.kind == Token::Ident && EqualsKeyword(o.text, n)) {
                    e.flags |= v;
                    known = true;
                }
            if (!known)
                lex.Fail(o.line, "unknown accelerator option '" + o.text + "'");
        }
        // 0x1C is SHIFT, CONTROL and ALT together; with a numeric key these need VIRTKEY.
        if (!fromText && !(e.flags & 0x01) && (e.flags & 0x1C))
            lex.Fail(l, "ALT, SHIFT and CONTROL need VIRTKEY for a key given as a number");
        // A virtual key of a letter is its upper-case character.
        if (fromText && (e.flags & 0x01) && e.key >= 'a' && e.key <= 'z')
            e.key -= 'a' - 'A';
        entries.push_back(e);
    }
    // An empty table is rejected at the statement's line.
    if (entries.empty())
        lex.Fail(line, "accelerator table without entries");
    Writer w;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry takes 8 bytes: flags (with 0x80 on the last entry), key, command and a zero
        // padding word.
        w.u16(entries[i].flags | (i + 1 == entries.size() ? 0x80 : 0));
        w.u16(entries[i].key);
        w.u16(entries[i].id);
        w.u16(0);
    }
    Add(lex, line, kRtAccelerator, name, std::move(w.b));
}

// TOOLBAR cx, cy BEGIN BUTTON id | SEPARATOR ... END
void Compiler::Toolbar(Lexer& lex, const ResKey& name, int line)
{
    SkipMemoryOptions(lex);
    // Both sizes must fit 16 bits and are reported at the statement's line.
    std::uint16_t cx = Word(lex, Expr(lex), line, "button width");
    Expect(lex, ",", "after the button width");
    std::uint16_t cy = Word(lex, Expr(lex), line, "button height");
    Begin(lex, "the toolbar's buttons");
    std::vector<std::uint16_t> items;
    while (!AtEnd(lex)) {
        int l = lex.Peek().line;
        // A separator is stored as command 0.
        if (AcceptKeyword(lex, "SEPARATOR"))
            items.push_back(0);
        else if (AcceptKeyword(lex, "BUTTON"))
            items.push_back(Word(lex, Expr(lex), l, "button command"));
        else
            lex.Fail(l, "expected BUTTON or SEPARATOR, found '" + lex.Peek().text + "'");
    }
    Writer w;
    // Version 1, button width, height, item count, then one word per item.
    w.u16(1);
    w.u16(cx);
    w.u16(cy);
    w.u16(unsigned(items.size()));
    for (auto id : items)
        w.u16(id);
    Add(lex, line, kRtToolbar, name, std::move(w.b));
}

} // namespace tslrc
