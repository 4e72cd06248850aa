// The scaler's figures on template bytes: the font at 96 and 144 dpi, a template without a
// font block, a negative point size, and a missing control ending the layout walk.
#include "tslRouterCPL/core/ScalerMath.h"

#include "platform/uibase/restemplates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace cpl;

// Little-endian template bytes, written from the extended layout.
class Bytes {
public:
    // Writes the low byte first, so 290 (0x0122) becomes the bytes 0x22 0x01.
    void Word(std::uint16_t v)
    {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }
    // Writes the low word before the high word, so 0x80C80040 becomes 40 00 C8 80.
    void Dword(std::uint32_t v)
    {
        Word(std::uint16_t(v));
        Word(std::uint16_t(v >> 16));
    }
    // Each UTF-16 unit becomes one word and a zero word ends the text, so u"x" takes four bytes.
    void Text(const std::u16string& s)
    {
        for (char16_t c : s)
            Word(c);
        Word(0);
    }
    // Pads with zero bytes up to the next multiple of four; every control entry of the extended
    // layout has to start on such a boundary.
    void Align()
    {
        while (b.size() % 4)
            b.push_back(0);
    }
    std::vector<std::uint8_t> b;
};

// A control's id and its box in dialog units, as the template stores them.
struct Item {
    std::uint32_t id;
    short x, y, cx, cy;
};

// Writes the header, then the font block only when font is set, then one entry per item; the title
// and every item text end in a zero word.
std::vector<std::uint8_t> Extended(bool font, std::uint16_t points, const std::u16string& face,
                                   const std::vector<Item>& items)
{
    Bytes t;
    t.Word(1);
    t.Word(0xFFFF);
    t.Dword(0);                                 // help id
    t.Dword(0);                                 // extended style
    // The font bit decides whether a parser reads the point size, weight, italic byte and face
    // that follow the title.
    t.Dword(0x80C80000u | (font ? 0x40u : 0u)); // style, DS_SETFONT
    t.Word(std::uint16_t(items.size()));
    t.Word(0);
    t.Word(0);
    // The dialog is 304 by 290 dialog units, the same figures that BaseUnitsAndDialogUnits
    // converts.
    t.Word(304);
    t.Word(290);
    t.Word(0); // menu
    t.Word(0); // class
    t.Text(u"tslRouter");
    if (font) {
        t.Word(points);
        t.Word(700);
        t.b.push_back(1); // italic
        t.b.push_back(0);
        t.Text(face);
    }
    for (const Item& i : items) {
        t.Align();
        t.Dword(0);
        t.Dword(0);
        t.Dword(0x50010000u);
        t.Word(std::uint16_t(i.x));
        t.Word(std::uint16_t(i.y));
        t.Word(std::uint16_t(i.cx));
        t.Word(std::uint16_t(i.cy));
        // The extended layout holds the control id as a double word, written after the box.
        t.Dword(i.id);
        t.Word(0xFFFF);
        t.Word(0x0080); // button
        t.Text(u"x");
        // No creation data follows the item.
        t.Word(0);
    }
    return t.b;
}

// Parses with the platform's template parser and passes its font fields to ScalerFontFor; a parse
// failure marks the test failed and yields a default ScalerFont.
ScalerFont FontOf(const std::vector<std::uint8_t>& bytes, double dpi)
{
    auto t = tsl::ui::ParseDialogTemplate(bytes.data(), bytes.size());
    EXPECT_TRUE(t.has_value());
    if (!t)
        return {};
    return ScalerFontFor(t->hasFont, t->pointSize, t->weight, t->italic, t->typeface, dpi);
}

TEST(Scaler, FontOfTheTemplateAtTheResolution)
{
    auto bytes = Extended(true, 8, u"Microsoft Sans Serif", {});
    ScalerFont at96 = FontOf(bytes, 96);
    EXPECT_EQ(at96.height, -11); // 8 * 96 / 72 + 0.5 = 11.17
    EXPECT_EQ(at96.weight, 700);
    EXPECT_TRUE(at96.italic);
    EXPECT_EQ(at96.face, L"Microsoft Sans Serif");
    // 8 * 144 / 72 = 16 exactly, stored negated as a character height.
    EXPECT_EQ(FontOf(bytes, 144).height, -16);
    // 0xFFF8 read as a signed point size is -8, and it still gives -11, the same as 8 points.
    EXPECT_EQ(FontOf(Extended(true, 0xFFF8, u"Tahoma", {}), 96).height, -11); // -8 points
    // Without the font bit there is no font block, so the scaler falls back to the same -11 height
    // as 8 points, weight 400, upright, and a fixed face.
    ScalerFont none = FontOf(Extended(false, 0, u"", {}), 96);
    EXPECT_EQ(none.height, -11);
    EXPECT_EQ(none.weight, 400);
    EXPECT_FALSE(none.italic);
    EXPECT_EQ(none.face, L"Tahoma");
}

TEST(Scaler, BaseUnitsAndDialogUnits)
{
    BaseUnits u = BaseUnitsFrom(13, 312); // 312 / 26 = 12 -> (12 + 1) / 2 = 6
    EXPECT_EQ(u.x, 6);
    EXPECT_EQ(u.y, 13);
    // 304 * 6 / 4 = 456 exactly.
    EXPECT_EQ(DluToPixelsX(304, u), 456);
    EXPECT_EQ(DluToPixelsY(290, u), 471); // 290 * 13 / 8 = 471.25
    EXPECT_EQ(DluToPixelsY(7, u), 11);    // 11.375
    EXPECT_EQ(DluToPixelsY(3, u), 5);     // 4.875 + 0.5
}

TEST(Scaler, AMissingControlEndsTheWalk)
{
    // The four items use the settings dialog's OK, Cancel, start/stop and state ids from the
    // resource header.
    auto bytes =
        Extended(true, 8, u"MS Shell Dlg",
                 {{301, 191, 269, 50, 14}, {302, 247, 269, 50, 14}, {1121, 7, 269, 86, 14}, {144, 14, 243, 276, 11}});
    auto t = tsl::ui::ParseDialogTemplate(bytes.data(), bytes.size());
    ASSERT_TRUE(t);
    std::vector<ItemBox> items;
    // The walk needs only each item's control id and its box.
    for (const auto& i : t->items)
        items.push_back({i.ControlId(), i.x, i.y, i.cx, i.cy});
    BaseUnits u{6, 13};
    // The window has 301, an unrelated 999, 302 and 144, but no 1121.
    auto placed = LayoutWalk(items, {301, 999, 302, 144}, u);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].child, 0u);
    EXPECT_EQ(placed[0].x, 287); // 191 * 6 / 4 = 286.5
    EXPECT_EQ(placed[0].cy, 23); // 14 * 13 / 8 = 22.75
    EXPECT_EQ(placed[1].child, 2u);
    // Each item is searched after the previous match: an earlier child does not count.
    auto again = LayoutWalk(items, {302, 301, 1121, 144}, u);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].child, 1u);
}

} // namespace
