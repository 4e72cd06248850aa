// Dialog templates built byte by byte from the published layouts, read back by the parser.
#include "platform/uibase/restemplates.h"
#include "platform/uibase/styles.h"

#include "testing/le_bytes.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsl::ui;

namespace {

// Templates are written from the layout, independent of the resource compiler.
using Bytes = tsltest::LeBytes;

// An extended template shaped like the applet's main dialog: font block, ordinal and named
// classes, an icon given by ordinal, a help id, creation data and IDC_STATIC.
std::vector<BYTE> ExtendedSample()
{
    // w, d and by append a little-endian word, double word and byte. s appends UTF-16 text with
    // its terminator, ord appends the 0xFFFF marker and a number, and align pads to a four-byte
    // boundary.
    Bytes t;
    // In the extended header, version 1 and the 0xFFFF signature mark the extended form. Then come
    // the help id, extended style, style, item count 4, x, y, cx and cy.
    t.w(1)
        .w(0xFFFF)
        .d(0x80660000)
        .d(WS_EX_CONTROLPARENT)
        .d(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU)
        .w(4)
        .w(0)
        .w(0)
        .w(304)
        .w(290);
    // A menu word of 0 and a class word of 0 mean neither is present; the title follows.
    t.w(0).w(0).s(u"tslRouter Einstellungen");
    // DS_SETFONT is in the style, so a font block follows: point size 8, weight 400, italic byte
    // 0, charset byte 1, then the typeface.
    t.w(8).w(400).by(0).by(1).s(u"Microsoft Sans Serif");
    // Icon static 150 showing icon 154.
    t.align().d(0x80660096).d(0).d(WS_CHILD | WS_VISIBLE | SS_ICON).w(11).w(11).w(20).w(20).d(150);
    // The class is given as an ordinal, and the title is an ordinal too, the icon's number. The
    // trailing 0 says there is no creation data.
    t.ord(CLASS_STATIC).ord(154).w(0);
    // The tab control, a named class.
    t.align().d(0).d(0).d(WS_CHILD | WS_VISIBLE | WS_TABSTOP).w(7).w(40).w(290).w(200).d(1105);
    t.s(u"SysTabControl32").s(u"").w(0);
    // A push button with four bytes of creation data.
    t.align().d(0).d(0).d(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON).w(190).w(269).w(50).w(14).d(1);
    // In the extended form the creation-data count covers only the bytes that follow, so 4 means
    // four bytes.
    t.ord(CLASS_BUTTON).s(u"OK \u00e4\U0001F600").w(4).by(0xDE).by(0xAD).by(0xBE).by(0xEF);
    // A text with IDC_STATIC and negative coordinates.
    t.align().d(0).d(0).d(WS_CHILD | SS_LEFT).w(0xFFFE).w(0xFFFF).w(40).w(8).d(0xFFFFFFFF);
    t.ord(CLASS_STATIC).s(u"&Name:").w(0);
    return t.b;
}

} // namespace

TEST(DialogTemplate, ExtendedFormWithFontAndItems)
{
    auto bytes = ExtendedSample();
    std::string error;
    auto t = ParseDialogTemplate(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(t) << error;
    EXPECT_TRUE(t->extended);
    EXPECT_EQ(t->helpId, 0x80660000u);
    EXPECT_EQ(t->exStyle, WS_EX_CONTROLPARENT);
    EXPECT_EQ(t->style & DS_SETFONT, DS_SETFONT);
    EXPECT_EQ(t->cx, 304);
    EXPECT_EQ(t->cy, 290);
    EXPECT_FALSE(t->hasMenu);
    EXPECT_EQ(t->title, L"tslRouter Einstellungen");
    ASSERT_TRUE(t->hasFont);
    EXPECT_EQ(DialogPointSize(*t), 8);
    EXPECT_EQ(t->weight, 400);
    EXPECT_FALSE(t->italic);
    EXPECT_EQ(t->charset, 1);
    EXPECT_EQ(t->typeface, L"Microsoft Sans Serif");
    ASSERT_EQ(t->items.size(), 4u);

    const auto& icon = t->items[0];
    EXPECT_EQ(icon.helpId, 0x80660096u);
    // ControlId takes the id from the 32-bit field of the extended item; the classic test gets the
    // same result from a 16-bit field.
    EXPECT_EQ(icon.ControlId(), 150);
    EXPECT_EQ(icon.classAtom, CLASS_STATIC);
    // With an ordinal class the name stays empty and classAtom holds the number. A named class
    // leaves classAtom at 0, as the tab item shows.
    EXPECT_TRUE(icon.className.empty());
    EXPECT_TRUE(icon.titleIsOrdinal);
    EXPECT_EQ(icon.titleOrdinal, 154);
    EXPECT_EQ(icon.style & SS_TYPEMASK, SS_ICON);
    EXPECT_EQ(icon.x, 11);
    EXPECT_EQ(icon.cy, 20);

    const auto& tab = t->items[1];
    EXPECT_EQ(tab.classAtom, 0);
    EXPECT_EQ(tab.className, L"SysTabControl32");
    EXPECT_EQ(tab.title, L"");
    EXPECT_FALSE(tab.titleIsOrdinal);
    EXPECT_EQ(tab.cx, 290);

    const auto& ok = t->items[2];
    EXPECT_EQ(ok.ControlId(), IDOK);
    EXPECT_EQ(ok.title, L"OK \u00e4\U0001F600"); // surrogate pair joined
    EXPECT_EQ(ok.extra, (std::vector<BYTE>{0xDE, 0xAD, 0xBE, 0xEF}));

    const auto& label = t->items[3];
    EXPECT_EQ(label.ControlId(), IDC_STATIC);
    EXPECT_EQ(label.x, -2);
    EXPECT_EQ(label.y, -1);
    EXPECT_EQ(label.title, L"&Name:");
}

TEST(DialogTemplate, ClassicFormWithFont)
{
    Bytes t;
    // The classic header has no version or signature: style, extended style, item count 2, x 5, y
    // 6, cx, cy.
    t.d(DS_SETFONT | WS_CHILD).d(WS_EX_CLIENTEDGE).w(2).w(5).w(6).w(200).w(100);
    // The menu is given by ordinal 7 and the class by name, then comes the title.
    t.ord(7).s(u"MyClass").s(u"Seite");
    // The classic font block is only a point size and the typeface, so weight stays 0 and italic
    // stays false.
    t.w(9).s(u"Tahoma");
    // Classic items carry a 16-bit id after the geometry and no help id, so helpId reads 0.
    t.align().d(WS_CHILD | ES_AUTOHSCROLL).d(WS_EX_CLIENTEDGE).w(10).w(20).w(100).w(12).w(1201);
    t.ord(CLASS_EDIT).s(u"").w(0);
    // Creation data counts its own size word: 6 means four bytes follow.
    t.align().d(WS_CHILD | CBS_DROPDOWNLIST).d(0).w(10).w(40).w(100).w(60).w(0xFFFF);
    t.ord(CLASS_COMBOBOX).s(u"").w(6).by(1).by(2).by(3).by(4);

    std::string error;
    auto p = ParseDialogTemplate(t.b.data(), t.b.size(), &error);
    ASSERT_TRUE(p) << error;
    EXPECT_FALSE(p->extended);
    EXPECT_EQ(p->style, DS_SETFONT | WS_CHILD);
    EXPECT_EQ(p->exStyle, WS_EX_CLIENTEDGE);
    EXPECT_EQ(p->x, 5);
    EXPECT_EQ(p->cx, 200);
    EXPECT_EQ(p->cy, 100);
    EXPECT_TRUE(p->hasMenu);
    EXPECT_EQ(p->menuId, 7);
    EXPECT_EQ(p->className, L"MyClass");
    EXPECT_EQ(p->title, L"Seite");
    EXPECT_TRUE(p->hasFont);
    EXPECT_EQ(p->pointSize, 9);
    EXPECT_EQ(p->weight, 0);
    EXPECT_FALSE(p->italic);
    EXPECT_EQ(p->typeface, L"Tahoma");
    ASSERT_EQ(p->items.size(), 2u);
    EXPECT_EQ(p->items[0].ControlId(), 1201);
    EXPECT_EQ(p->items[0].classAtom, CLASS_EDIT);
    EXPECT_EQ(p->items[0].exStyle, WS_EX_CLIENTEDGE);
    EXPECT_EQ(p->items[0].helpId, 0u);
    // The 16-bit id 0xFFFF maps to IDC_STATIC, just as 0xFFFFFFFF does in the extended form.
    EXPECT_EQ(p->items[1].ControlId(), IDC_STATIC);
    EXPECT_EQ(p->items[1].classAtom, CLASS_COMBOBOX);
    EXPECT_EQ(p->items[1].extra, (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST(DialogTemplate, NoFontBlockWithoutSetFont)
{
    // The words after the title are the first item, not a font: without DS_SETFONT there is none.
    for (bool extended : {true, false}) {
        Bytes t;
        if (extended)
            t.w(1).w(0xFFFF).d(0).d(0).d(WS_POPUP).w(1).w(0).w(0).w(50).w(30);
        else
            t.d(WS_POPUP).d(0).w(1).w(0).w(0).w(50).w(30);
        // The menu is named Menu, the class word is 0, and then the title follows. Without
        // DS_SETFONT, nothing sits between the title and the padding.
        t.s(u"Menu").w(0).s(u"Ohne Schrift");
        t.align();
        if (extended)
            t.d(0).d(0).d(WS_CHILD).w(1).w(2).w(3).w(4).d(42);
        else
            t.d(WS_CHILD).d(0).w(1).w(2).w(3).w(4).w(42);
        t.ord(CLASS_BUTTON).s(u"Knopf").w(0);
        std::string error;
        auto p = ParseDialogTemplate(t.b.data(), t.b.size(), &error);
        ASSERT_TRUE(p) << error << " extended=" << extended;
        EXPECT_FALSE(p->hasFont);
        EXPECT_EQ(DialogPointSize(*p), 0);
        EXPECT_TRUE(p->typeface.empty());
        EXPECT_TRUE(p->hasMenu);
        EXPECT_EQ(p->menuName, L"Menu");
        EXPECT_EQ(p->title, L"Ohne Schrift");
        ASSERT_EQ(p->items.size(), 1u);
        EXPECT_EQ(p->items[0].ControlId(), 42);
        EXPECT_EQ(p->items[0].title, L"Knopf");
        // cy shows the item was read from the right offset; misreading a font block would shift
        // every field after it.
        EXPECT_EQ(p->items[0].cy, 4);
    }
}

TEST(DialogTemplate, PointSizesAboveSignedRangeCountByMagnitude)
{
    struct Case {
        unsigned raw;
        int points;
    } cases[] = {{8, 8}, {32767, 32767}, {32768, 32768}, {0xFFF8, 8}, {0xFFFF, 1}, {0x8001, 32767}};
    for (auto c : cases) {
        Bytes t;
        t.w(1).w(0xFFFF).d(0).d(0).d(DS_SETFONT).w(0).w(0).w(0).w(10).w(10);
        t.w(0).w(0).s(u"");
        // Italic byte 1 and charset 0 are the reverse of the extended sample, so reading the two
        // bytes swapped would show.
        t.w(c.raw).w(700).by(1).by(0).s(u"Arial");
        auto p = ParseDialogTemplate(t.b.data(), t.b.size());
        ASSERT_TRUE(p) << c.raw;
        EXPECT_EQ(p->pointSize, c.raw);
        EXPECT_EQ(DialogPointSize(*p), c.points) << c.raw;
        EXPECT_EQ(p->weight, 700);
        EXPECT_TRUE(p->italic);
        EXPECT_TRUE(p->items.empty());
    }
}

TEST(DialogTemplate, EveryCutShortTemplateIsRefused)
{
    auto bytes = ExtendedSample();
    // Every prefix shorter than the whole template is tried, from empty to one byte short.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // A copy of exactly `cut` bytes, so that a read past it is caught by the sanitizers.
        std::vector<BYTE> part(bytes.begin(), bytes.begin() + long(cut));
        std::string error;
        auto p = ParseDialogTemplate(part.data(), part.size(), &error);
        EXPECT_FALSE(p) << "cut at " << cut;
        EXPECT_FALSE(error.empty()) << "cut at " << cut;
    }
    // A null pointer with size 0 is refused, with no error string asked for.
    EXPECT_FALSE(ParseDialogTemplate(nullptr, 0));
}

TEST(DialogTemplate, MalformedTemplatesAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        const char* reason;
    };
    Bytes header;
    // The header promises one item but ends at the title.
    header.w(1).w(0xFFFF).d(0).d(0).d(0).w(1).w(0).w(0).w(10).w(10).w(0).w(0).s(u"T");
    Bytes unterminated;
    // There are zero items, and the title's two units run to the end without a terminator.
    unterminated.w(1).w(0xFFFF).d(0).d(0).d(0).w(0).w(0).w(0).w(10).w(10).w(0).w(0).w('T').w('i');
    Bytes extraTooLong = header;
    // One item whose creation-data count of 100 promises far more than the single byte after it.
    extraTooLong.align().d(0).d(0).d(0).w(0).w(0).w(1).w(1).d(5).ord(CLASS_BUTTON).s(u"").w(100).by(1);
    Bytes ordinalCut;
    // The menu field opens with the 0xFFFF marker, and the data ends before its number.
    ordinalCut.w(1).w(0xFFFF).d(0).d(0).d(0).w(0).w(0).w(0).w(10).w(10).w(0xFFFF);
    Case cases[] = {
        {"item count promises an item that is missing", header.b, "item"},
        {"title without its terminator", unterminated.b, "title"},
        {"creation data longer than the rest", extraTooLong.b, "creation data"},
        {"menu ordinal cut after its marker", ordinalCut.b, "menu"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        // Each error must name the part that failed; the words are matched as substrings.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}
