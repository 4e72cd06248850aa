// The sample module (tests/sample/*.rc), compiled by tslrc at build time and linked into this
// test, read back through the resource calls in both languages.
#include "platform/ui/controls/imagelist_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/resources/resload_p.h"
#include "platform/uibase/styles.h"

#include "platform/locale.h"
#include "platform/ui/tests/sample/sample.h"

#include <QPainter>

#include "testing/le_bytes.h"
#include "testing/ui_language.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tsl::ui;

namespace {

using UiLanguage = tsltest::ScopedUiLanguage;

HINSTANCE Sample()
{
    return GetResourceModule("sample");
}

// The expected bytes are written from the layout, not from tslrc.
using Bytes = tsltest::LeBytes;

} // namespace

// Looks the module up by the name it was registered under; ModuleIsRegisteredAtLoad requires the
// result to be non-null.
TEST(CompiledResources, ModuleIsRegisteredAtLoad)
{
    // Registration happens when the test binary loads, before any test runs, so this test only
    // observes its result.
    ASSERT_TRUE(Sample());
    // The sample module is also the current resource handle, so the tests that pass nullptr as the
    // module still read the sample resources.
    EXPECT_EQ(AfxGetResourceHandle(), Sample());
}

TEST(CompiledResources, DialogBytesAreTheExtendedTemplate)
{
    // Words follow the extended dialog template: version 1 and signature 0xFFFF, help id, extended
    // style, style and an item count of 2. Then come position, size, an empty menu, an empty class
    // and the title, followed by point size, weight, italic, charset and typeface. Each item
    // starts DWORD-aligned and holds help id, extended style, style, rectangle and a DWORD id. Its
    // class is 0xFFFF plus an atom (0x80 button, 0x82 static), then its title and a zero count of
    // extra bytes.
    Bytes t;
    t.w(1).w(0xFFFF).d(0).d(0).d(DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_SETFONT).w(2);
    t.w(0).w(0).w(100).w(50).w(0).w(0).s(u"Ab");
    t.w(8).w(400).by(0).by(1).s(u"MS Shell Dlg");
    t.align().d(0).d(0).d(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON).w(10).w(20).w(50).w(14).d(IDOK);
    t.w(0xFFFF).w(0x80).s(u"OK").w(0);
    // The id 0xFFFFFFFF is the DWORD form of -1, the usual id of a static that is never addressed.
    t.align().d(0).d(0).d(WS_CHILD | WS_VISIBLE | SS_LEFT).w(1).w(2).w(3).w(4).d(0xFFFFFFFF);
    t.w(0xFFFF).w(0x82).s(u"x").w(0);

    // FindResource picks the block of the current UI language, so the language is set before the
    // lookup; IDD_TINY is looked up under German.
    UiLanguage lang(1031);
    HRSRC r = FindResource(Sample(), MAKEINTRESOURCE(IDD_TINY), RT_DIALOG);
    ASSERT_TRUE(r);
    // The locked pointer carries no length, so SizeofResource bounds the copy that is compared
    // byte for byte.
    auto* p = static_cast<const BYTE*>(LockResource(LoadResource(Sample(), r)));
    std::vector<BYTE> got(p, p + SizeofResource(Sample(), r));
    EXPECT_EQ(got, t.b);
}

TEST(CompiledResources, DialogTemplatePerLanguage)
{
    struct Case {
        LANGID lang;
        const wchar_t* title;
        const wchar_t* check;
        const wchar_t* cancel;
    } cases[] = {
        {1031, L"tslRouter Einstellungen", L"Aktiv", L"Abbrechen"},
        {2057, L"tslRouter Preferences", L"Active", L"Cancel"},
    };
    // Both languages share geometry, font and item order; only the title and two item texts
    // differ.
    for (auto c : cases) {
        UiLanguage lang(c.lang);
        auto t = LoadDialogTemplate(nullptr, MAKEINTRESOURCE(IDD_SETTINGS));
        ASSERT_TRUE(t) << c.lang;
        EXPECT_TRUE(t->extended);
        EXPECT_EQ(t->title, c.title);
        EXPECT_EQ(t->cx, 304);
        EXPECT_EQ(t->cy, 290);
        EXPECT_EQ(t->exStyle, WS_EX_CONTROLPARENT);
        EXPECT_EQ(t->style, DS_MODALFRAME | WS_POPUP | WS_SYSMENU | WS_CAPTION | DS_SETFONT); // CAPTION adds WS_CAPTION
        // The point size is read through DialogPointSize rather than a field, and the template's 8
        // comes back as 8.
        EXPECT_EQ(DialogPointSize(*t), 8);
        EXPECT_EQ(t->typeface, L"Microsoft Sans Serif");
        EXPECT_EQ(t->weight, 400);
        EXPECT_EQ(t->charset, 1);
        // Items keep template order, so each index below names one control; a changed count would
        // shift every later check.
        ASSERT_EQ(t->items.size(), 10u);
        const auto& icon = t->items[0];
        EXPECT_EQ(icon.ControlId(), IDC_ICON);
        EXPECT_EQ(icon.classAtom, CLASS_STATIC);
        EXPECT_EQ(icon.style, WS_CHILD | WS_VISIBLE | SS_ICON);
        EXPECT_TRUE(icon.titleIsOrdinal);
        EXPECT_EQ(icon.titleOrdinal, IDI_LOGO);
        // The help id is kept exactly as written in the template, high bit included.
        EXPECT_EQ(icon.helpId, 0x80660096u);
        EXPECT_EQ(icon.cx, 20);
        const auto& tabs = t->items[1];
        EXPECT_EQ(tabs.className, L"SysTabControl32");
        EXPECT_EQ(tabs.style, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
        EXPECT_EQ(t->items[2].ControlId(), IDC_STATIC);
        EXPECT_EQ(t->items[2].style, WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP);
        const auto& edit = t->items[3];
        EXPECT_EQ(edit.classAtom, CLASS_EDIT);
        EXPECT_EQ(edit.style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL); // NOT WS_BORDER
        EXPECT_EQ(edit.exStyle, WS_EX_CLIENTEDGE);
        const auto& combo = t->items[4];
        EXPECT_EQ(combo.classAtom, CLASS_COMBOBOX);
        // The combo type sits in the low four bits and is compared under the 0xF mask; the scroll
        // and tab-stop bits are checked separately on the next line.
        EXPECT_EQ(combo.style & 0xF, CBS_DROPDOWNLIST);
        EXPECT_EQ(combo.style & (WS_VSCROLL | WS_TABSTOP), WS_VSCROLL | WS_TABSTOP);
        EXPECT_EQ(t->items[5].title, c.check);
        EXPECT_EQ(t->items[5].style & BS_TYPEMASK, BS_AUTOCHECKBOX);
        EXPECT_EQ(t->items[6].style & BS_TYPEMASK, BS_GROUPBOX);
        // A group box carries no WS_TABSTOP, so keyboard focus skips it.
        EXPECT_EQ(t->items[6].style & WS_TABSTOP, 0u);
        EXPECT_EQ(t->items[7].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        EXPECT_EQ(t->items[8].ControlId(), IDCANCEL);
        EXPECT_EQ(t->items[8].title, c.cancel);
        EXPECT_EQ(t->items[8].style & WS_DISABLED, WS_DISABLED);
        // CONTROL with the class "Button" becomes the button atom.
        EXPECT_EQ(t->items[9].classAtom, CLASS_BUTTON);
        // Once a class name maps to an atom, className stays empty, so callers test classAtom
        // first.
        EXPECT_TRUE(t->items[9].className.empty());
    }
}

TEST(CompiledResources, StringsFollowTheUiLanguage)
{
    struct Case {
        LANGID lang;
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {1031, IDS_HELLO, L"Hallo Welt"},
        {2057, IDS_HELLO, L"Hello world"},
        {1031, IDS_QUOTED, L"Gr\u00fc\u00dfe \"zitiert\" \\ Ende"},
        {2057, IDS_QUOTED, L"Quoted \"text\""},
        {1031, IDS_LINES, L"Zeile 1\nZeile 2\tTab"},
        {2057, IDS_LINES, L"Line 1\nLine 2\tTab"},
        {1031, IDS_BANNER, L"tessaline \u2013 Router"},
        {3079, IDS_BANNER, L"tessaline \u2013 Router"},
        {1033, IDS_BANNER, L"tessaline - router"},
        {1031, IDS_ERROR, L"Fehler %d beim \u00d6ffnen von %s"},
        {2057, IDS_ERROR, L"Fehler %d beim \u00d6ffnen von %s"}, // no English block: German
    };
    // Each case sets its own language. 3079 yields the German banner and 1033 a different spelling
    // than German, so each LANGID selects its own block or fallback.
    for (auto c : cases) {
        UiLanguage lang(c.lang);
        bool found = false;
        // found is reset to false for each case, so the following EXPECT_TRUE comes from the call
        // itself.
        EXPECT_EQ(LoadStringText(nullptr, c.id, &found), c.text) << c.lang << " " << c.id;
        EXPECT_TRUE(found);
    }
    UiLanguage lang(1031);
    bool found = true;
    EXPECT_EQ(LoadStringText(nullptr, IDS_EMPTY, &found), L"");
    EXPECT_TRUE(found);
    EXPECT_EQ(LoadStringText(nullptr, 4, &found), L""); // no text in an existing block
    EXPECT_TRUE(found);
    // found was left true by the previous call, so the false here must be written by
    // LoadStringText: id 40 has no string at all. This differs from id 4, which lies in a block
    // that exists and counts as found with empty text.
    EXPECT_EQ(LoadStringText(nullptr, 40, &found), L"");
    EXPECT_FALSE(found);
}

TEST(CompiledResources, MainMenuInBothLanguages)
{
    struct Case {
        LANGID lang;
        std::vector<std::wstring> bar;
        const wchar_t* connect;
        const wchar_t* about;
    } cases[] = {
        {1031,
         {L"&Datei", L"&Bearbeiten", L"&Ansicht", L"&Hilfe"},
         L"Verbinden...\tAlt+O",
         L"&Info \u00fcber tslRouterAdmin..."},
        {2057, {L"&File", L"&Data", L"&View", L"&Help"}, L"Connect...\tAlt+O", L"About tslRouterAdmin..."},
    };
    for (auto& c : cases) {
        UiLanguage lang(c.lang);
        auto m = LoadMenu(nullptr, MAKEINTRESOURCE(IDM_MAIN));
        ASSERT_TRUE(m) << c.lang;
        // A plain MENU resource parses as non-extended; IDM_EXTENDED below is the extended form.
        EXPECT_FALSE(m->extended);
        ASSERT_EQ(m->items.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(m->items[i].text, c.bar[i]);
            EXPECT_TRUE(m->items[i].popup);
            EXPECT_EQ(m->items[i].rightJustify, i == 3); // Help aligned right
        }
        const auto& file = m->items[0].children;
        ASSERT_EQ(file.size(), 3u);
        EXPECT_EQ(file[0].id, UINT(ID_CONNECT));
        EXPECT_EQ(file[0].text, c.connect);
        // Label is the text before the tab and AcceleratorText the part after it:
        // "Connect...\tAlt+O" splits into "Connect..." and "Alt+O".
        EXPECT_EQ(file[0].Label(), std::wstring(c.connect).substr(0, std::wstring(c.connect).find(L'\t')));
        EXPECT_EQ(file[0].AcceleratorText(), L"Alt+O");
        EXPECT_TRUE(file[1].separator);
        // File's third entry and the View and Help children carry numeric ids, compared as written
        // in the resource.
        EXPECT_EQ(file[2].id, 57665u);
        EXPECT_EQ(m->items[2].children.at(0).id, 59392u);
        EXPECT_TRUE(m->items[2].children.at(0).checked);
        EXPECT_EQ(m->items[2].children.at(1).id, 59393u);
        EXPECT_EQ(m->items[3].children.at(0).id, 57664u);
        EXPECT_EQ(m->items[3].children.at(0).text, c.about);
    }
}

TEST(CompiledResources, ContextAndExtendedMenus)
{
    UiLanguage lang(1031);
    auto context = LoadMenu(nullptr, MAKEINTRESOURCE(IDM_CONTEXT));
    ASSERT_TRUE(context);
    ASSERT_EQ(context->items.size(), 1u);
    const auto& jobs = context->items[0].children;
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_FALSE(jobs[0].grayed);
    EXPECT_TRUE(jobs[1].grayed);
    EXPECT_EQ(jobs[1].id, UINT(ID_JOB_RELEASE));
    // A tab inside a context-menu text stays part of the raw text, just as in the main menu.
    EXPECT_EQ(jobs[2].text, L"L\u00f6schen\tEntf");

    auto ex = LoadMenu(nullptr, MAKEINTRESOURCE(IDM_EXTENDED));
    ASSERT_TRUE(ex);
    EXPECT_TRUE(ex->extended);
    ASSERT_EQ(ex->items.size(), 2u);
    const auto& devices = ex->items[0];
    EXPECT_TRUE(devices.popup);
    EXPECT_EQ(devices.text, L"&Ger\u00e4te");
    // Only the extended form carries a help id on a popup, here 77.
    EXPECT_EQ(devices.helpId, 77u);
    ASSERT_EQ(devices.children.size(), 3u);
    EXPECT_EQ(devices.children[0].id, UINT(ID_DEVICE_HOLD));
    // The extended item keeps its type flags, so a radio-check item reports MFT_RADIOCHECK while
    // its checked state is a separate field.
    EXPECT_EQ(devices.children[0].flags, MFT_RADIOCHECK);
    EXPECT_TRUE(devices.children[0].checked);
    EXPECT_TRUE(devices.children[1].separator);
    EXPECT_TRUE(devices.children[2].grayed);
    EXPECT_EQ(devices.children[2].id, 32999u);
    EXPECT_FALSE(ex->items[1].popup);
    EXPECT_TRUE(ex->items[1].rightJustify);
    EXPECT_EQ(ex->items[1].id, 32998u);
    // Only German has these menus: English falls back to them.
    UiLanguage english(2057);
    // Loading succeeds under English, so a missing language block does not make LoadMenu fail.
    EXPECT_TRUE(LoadMenu(nullptr, MAKEINTRESOURCE(IDM_EXTENDED)));
}

TEST(CompiledResources, AcceleratorsDifferPerLanguage)
{
    struct Case {
        LANGID lang;
        WORD releaseKey;
        const char* release;
    } cases[] = {{1031, 'W', "Ctrl+W"}, {2057, 'R', "Ctrl+R"}};
    for (auto c : cases) {
        UiLanguage lang(c.lang);
        auto table = LoadAccelerators(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
        ASSERT_TRUE(table);
        // Entries stay in resource order with flags, key and command. 0x73 is the virtual key F4
        // and 0x2E Delete, matching "Alt+F4" and "Del" below. 0x13 has no FVIRTKEY, so it is an
        // ASCII code: 'S' (0x53) minus 0x40.
        std::vector<AccelEntry> expected = {
            {FVIRTKEY | FALT, 'O', ID_CONNECT},
            {FVIRTKEY | FALT, 0x73, 57665},
            {FVIRTKEY | FCONTROL, 'H', ID_JOB_HOLD}, // "h" with VIRTKEY is the key H
            {FVIRTKEY | FCONTROL, c.releaseKey, ID_JOB_RELEASE},
            {FVIRTKEY, 0x2E, ID_JOB_DELETE},
            {FVIRTKEY | FSHIFT | FCONTROL | FNOINVERT, 'H', ID_DEVICE_HOLD},
            {0, 0x13, 32811}, // "^S": the control character
        };
        EXPECT_EQ(*table, expected);
        std::vector<std::string> keys;
        for (const auto& e : *table)
            keys.push_back(AccelKeySequence(e).toString(QKeySequence::PortableText).toStdString());
        // The non-virtual 0x13 entry maps back to "Ctrl+S", and FNOINVERT adds nothing to the
        // sequence.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"Alt+O", "Alt+F4", "Ctrl+H", c.release, "Del", "Ctrl+Shift+H", "Ctrl+S"}));
    }
}

TEST(CompiledResources, ToolbarAndItsStrip)
{
    auto tb = LoadToolBar(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_TRUE(tb);
    EXPECT_EQ(tb->width, 16);
    EXPECT_EQ(tb->height, 15);
    // A zero in the item list is a separator; it takes no picture, so ButtonCount gives 2 for
    // three items.
    EXPECT_EQ(tb->items, (std::vector<WORD>{ID_CONNECT, 0, 57664}));
    EXPECT_EQ(tb->ButtonCount(), 2);
    QImage strip = LoadBitmapImage(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_FALSE(strip.isNull());
    // The strip holds one picture per button side by side: 16 × 2 = 32 wide and 15 high.
    EXPECT_EQ(strip.size(), QSize(tb->width * tb->ButtonCount(), tb->height));
    CImageList buttons;
    ASSERT_TRUE(buttons.Create(tb->width, tb->height, ILC_COLOR24 | ILC_MASK, 2, 0));
    // AddStrip returns the index of the first picture it added, 0 for an empty list.
    EXPECT_EQ(detail::AddStrip(buttons, strip, RGB(192, 192, 192)), 0);
    EXPECT_EQ(buttons.GetImageCount(), 2);
    // The grey mask colour becomes fully transparent, so pixel (0, 0) of the second button has
    // alpha 0 while its inner pixel keeps its colour.
    EXPECT_EQ(qAlpha(detail::ImageOf(buttons, 1).pixel(0, 0)), 0);
    EXPECT_EQ(detail::ImageOf(buttons, 1).pixel(5, 5), qRgb(0, 120, 255));
}

TEST(CompiledResources, IconsCursorsAndBitmaps)
{
    QIcon icon = LoadQtIcon(nullptr, MAKEINTRESOURCE(IDI_APP));
    ASSERT_FALSE(icon.isNull());
    // The icon holds every size of the resource with its default size first; for IDI_APP that is
    // 16 before 32.
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    EXPECT_EQ(IconDefaultSize(nullptr, MAKEINTRESOURCE(IDI_APP)), QSize(16, 16));
    EXPECT_EQ(icon.pixmap(32, 32).toImage().pixel(1, 0), qRgb(0, 100, 200));

    QCursor cursor = LoadQtCursor(Sample(), MAKEINTRESOURCE(IDC_INSERT));
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    // The cursor keeps the hot spot stored in the resource, and CursorHotSpot reads the same point
    // without building a cursor.
    EXPECT_EQ(cursor.hotSpot(), QPoint(3, 5));
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(CursorHotSpot(Sample(), MAKEINTRESOURCE(IDC_INSERT)), QPoint(3, 5));
    // With a null module, the IDC_ names pick Qt's system shapes instead of a bitmap cursor.
    EXPECT_EQ(LoadQtCursor(nullptr, IDC_NO).shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(LoadQtCursor(nullptr, IDC_ARROW).shape(), Qt::ArrowCursor);

    QPixmap bmp = LoadBitmap(nullptr, MAKEINTRESOURCE(IDB_IMAGES32)); // a BMP file
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(bmp.size(), QSize(64, 32));
    EXPECT_EQ(bmp.toImage().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(bmp.toImage().pixel(8, 8), qRgb(0, 0, 0));

    // A missing id gives a null icon rather than an error.
    EXPECT_TRUE(LoadQtIcon(Sample(), MAKEINTRESOURCE(999)).isNull());

    // The handle: one per resource for the run, its picture and default size behind it.
    const HICON handle = LoadIconHandle(nullptr, MAKEINTRESOURCE(IDI_APP));
    ASSERT_NE(handle, nullptr);
    // A second load of the same resource returns the same handle, so handles can be compared by
    // value.
    EXPECT_EQ(LoadIconHandle(nullptr, MAKEINTRESOURCE(IDI_APP)), handle);
    // The default size comes first.
    EXPECT_EQ(IconPicture(handle).availableSizes(), icon.availableSizes());
    EXPECT_EQ(LoadIconHandle(Sample(), MAKEINTRESOURCE(999)), nullptr);
    // A system icon name with a null module also yields a handle.
    EXPECT_NE(LoadIconHandle(nullptr, IDI_WARNING), nullptr);
    EXPECT_TRUE(LoadBitmap(Sample(), MAKEINTRESOURCE(999)).isNull());
    EXPECT_FALSE(LoadMenu(Sample(), MAKEINTRESOURCE(999)));
}

TEST(CompiledResources, ImageListFromAStripWithMagentaMask)
{
    CImageList list;
    // The 16-pixel width cuts the strip into three pictures, and magenta becomes transparent.
    ASSERT_TRUE(list.Create(IDB_IMAGES16, 16, 0, RGB(255, 0, 255)));
    EXPECT_EQ(list.GetImageCount(), 3);
    int cx = 0, cy = 0;
    EXPECT_TRUE(list.GetIconSize(&cx, &cy));
    EXPECT_EQ(QSize(cx, cy), QSize(16, 16));
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        QImage img = detail::ImageOf(list, i);
        ASSERT_EQ(img.size(), QSize(16, 16));
        int transparent = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Each picture is an 8 × 8 block of its own colour at 4..11 on both axes; the rest
                // was magenta. That gives 256 − 64 = 192 transparent pixels, checked below.
                bool inBlock = x >= 4 && x < 12 && y >= 4 && y < 12;
                QRgb p = img.pixel(x, y);
                if (inBlock) {
                    EXPECT_EQ(p, colours[i]) << i << " " << x << "," << y;
                } else {
                    EXPECT_EQ(qAlpha(p), 0) << i << " " << x << "," << y; // where the magenta was
                    ++transparent;
                }
            }
        EXPECT_EQ(transparent, 16 * 16 - 8 * 8);
    }
    EXPECT_FALSE(detail::IconOf(list, 0).isNull());
    // Index 3 is one past the last picture and gives a null image, not a crash.
    EXPECT_TRUE(detail::ImageOf(list, 3).isNull());

    // Drawn onto white, the masked pixels leave the white showing.
    QImage canvas(32, 32, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        // Picture 1 drawn at (4, 4): canvas (4, 4) is its transparent corner and stays white, (12,
        // 12) is its pixel (8, 8) inside the block, and (16, 16) is its pixel (12, 12) outside the
        // block, so white again.
        EXPECT_TRUE(detail::DrawImage(list, painter, 1, QPoint(4, 4)));
        // Drawing an index past the end reports false and paints nothing.
        EXPECT_FALSE(detail::DrawImage(list, painter, 3, QPoint(0, 0)));
    }
    EXPECT_EQ(canvas.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(4 + 8, 4 + 8), colours[1]);
    EXPECT_EQ(canvas.pixel(4 + 12, 4 + 12), qRgb(255, 255, 255));

    // Adding the strip again appends three; replacing changes one picture only.
    EXPECT_EQ(detail::AddStrip(list, LoadBitmapImage(nullptr, MAKEINTRESOURCE(IDB_IMAGES16)), RGB(255, 0, 255)), 3);
    EXPECT_EQ(list.GetImageCount(), 6);
    QImage white(16, 16, QImage::Format_RGB32);
    white.fill(Qt::white);
    // A white picture with white as mask turns fully transparent, while picture 5 keeps its blue
    // block.
    EXPECT_TRUE(detail::ReplaceImage(list, 4, white, RGB(255, 255, 255)));
    EXPECT_EQ(qAlpha(detail::ImageOf(list, 4).pixel(8, 8)), 0);
    EXPECT_EQ(detail::ImageOf(list, 5).pixel(8, 8), colours[2]);
    // Replacement only works on an existing index; 6 is past the end.
    EXPECT_FALSE(detail::ReplaceImage(list, 6, white));

    // Overlay slot 1 now names picture 2. GetOverlayImage takes a slot, so slot 2, never set,
    // gives −1.
    EXPECT_TRUE(list.SetOverlayImage(2, 1));
    EXPECT_EQ(list.GetOverlayImage(1), 2);
    EXPECT_EQ(list.GetOverlayImage(2), -1);
    // Both a picture index past the end and overlay slot 16 are refused.
    EXPECT_FALSE(list.SetOverlayImage(9, 1));
    EXPECT_FALSE(list.SetOverlayImage(0, 16));

    // After deletion the list counts nothing and AddStrip fails with −1 instead of starting a new
    // list.
    EXPECT_TRUE(list.DeleteImageList());
    EXPECT_EQ(list.GetImageCount(), 0);
    EXPECT_EQ(detail::AddStrip(list, white), -1);
}

TEST(CompiledResources, AMovedImageListTakesItsPicturesAlong)
{
    CImageList list;
    ASSERT_TRUE(list.Create(IDB_IMAGES16, 16, 0, RGB(255, 0, 255)));
    const QImage second = detail::ImageOf(list, 1);
    // The move hands over the pictures without changing them, as the comparison with the copy
    // taken before shows.
    CImageList moved(std::move(list));
    EXPECT_EQ(moved.GetImageCount(), 3);
    EXPECT_EQ(detail::ImageOf(moved, 1), second);
    // The list moved from is no list any more, and every call on it fails.
    EXPECT_EQ(list.GetImageCount(), 0);
    EXPECT_TRUE(detail::ImageOf(list, 0).isNull());
    EXPECT_EQ(detail::AddStrip(list, second), -1);

    CImageList other;
    ASSERT_TRUE(other.Create(IDB_IMAGES32, 32, 0, CLR_NONE));
    // Move assignment replaces the 32-pixel pictures of other, so it takes over the 16-pixel icon
    // size along with the count.
    other = std::move(moved);
    EXPECT_EQ(other.GetImageCount(), 3);
    int cx = 0, cy = 0;
    EXPECT_TRUE(other.GetIconSize(&cx, &cy));
    EXPECT_EQ(QSize(cx, cy), QSize(16, 16));
}

TEST(CompiledResources, ImageListFromABmpStripWithWhiteMask)
{
    CImageList list;
    // The 64-pixel BMP cut at 32 gives two pictures; white turns transparent, while black at (16,
    // 16) stays.
    ASSERT_TRUE(list.Create(IDB_IMAGES32, 32, 0, RGB(255, 255, 255)));
    ASSERT_EQ(list.GetImageCount(), 2);
    EXPECT_EQ(qAlpha(detail::ImageOf(list, 1).pixel(0, 0)), 0);
    EXPECT_EQ(detail::ImageOf(list, 1).pixel(16, 16), qRgb(0, 0, 0));
    // Without a mask colour nothing turns transparent.
    CImageList plain;
    ASSERT_TRUE(plain.Create(IDB_IMAGES32, 32, 0, CLR_NONE));
    EXPECT_EQ(detail::ImageOf(plain, 0).pixel(0, 0), qRgb(255, 255, 255));
    // A picture width of 100 exceeds the 64-pixel bitmap, so not even one picture fits and Create
    // fails.
    EXPECT_FALSE(plain.Create(IDB_IMAGES32, 100, 0, CLR_NONE)); // narrower than one picture
    // An id with no bitmap behind it also makes Create fail.
    EXPECT_FALSE(plain.Create(999, 16, 0, CLR_NONE));
}

TEST(CompiledResources, EveryCutShortResourceIsRefused)
{
    // Each binary form, compiled by tslrc, cut at every length short of its end.
    struct Case {
        const char* what;
        LPCWSTR type;
        UINT id;
        bool (*parses)(const BYTE*, size_t);
    } cases[] = {
        {"dialog", RT_DIALOG, IDD_SETTINGS,
         [](const BYTE* d, size_t n) { return ParseDialogTemplate(d, n).has_value(); }},
        {"menu", RT_MENU, IDM_MAIN, [](const BYTE* d, size_t n) { return ParseMenuTemplate(d, n).has_value(); }},
        {"extended menu", RT_MENU, IDM_EXTENDED,
         [](const BYTE* d, size_t n) { return ParseMenuTemplate(d, n).has_value(); }},
        {"accelerators", RT_ACCELERATOR, IDR_MAINFRAME,
         [](const BYTE* d, size_t n) { return ParseAcceleratorTable(d, n).has_value(); }},
        {"toolbar", RT_TOOLBAR, IDR_MAINFRAME,
         [](const BYTE* d, size_t n) { return ParseToolbarTemplate(d, n).has_value(); }},
        {"icon", RT_GROUP_ICON, IDI_APP, [](const BYTE* d, size_t n) { return ParseImageResource(d, n).has_value(); }},
        {"cursor", RT_GROUP_CURSOR, IDC_INSERT,
         [](const BYTE* d, size_t n) { return ParseImageResource(d, n).has_value(); }},
    };
    UiLanguage lang(1031);
    for (const auto& c : cases) {
        auto bytes = ResourceBytes(Sample(), MAKEINTRESOURCE(c.id), c.type);
        ASSERT_FALSE(bytes.empty()) << c.what;
        EXPECT_TRUE(c.parses(bytes.data(), bytes.size())) << c.what;
        // The full bytes must parse, and every prefix from 0 up to one byte short must be refused,
        // so no parser accepts a truncated form.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            // The cut is converted to a signed type for the iterator offset.
            std::vector<BYTE> part(bytes.begin(), bytes.begin() + long(cut));
            EXPECT_FALSE(c.parses(part.data(), part.size())) << c.what << " cut at " << cut;
        }
    }
}

TEST(CompiledResources, MalformedBinaryFormsAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        int kind; // 0 menu, 1 toolbar, 2 image
        const char* reason;
    } cases[] = {
        {"menu version", {2, 0, 0, 0}, 0, "unknown menu version 2"},
        {"extended menu offset", {1, 0, 2, 0, 0, 0, 0, 0}, 0, "offset 2 is too small"},
        {"toolbar version", {2, 0, 16, 0, 15, 0, 0, 0}, 1, "unknown toolbar version 2"},
        {"image magic", {'X', 'S', 'L', 'I', 1, 0, 1, 0}, 2, "not an image resource"},
        {"image without pictures", {'T', 'S', 'L', 'I', 1, 0, 0, 0}, 2, "without pictures"},
        {"picture outside",
         {'T', 'S', 'L', 'I', 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 28, 0, 0, 0, 9, 0, 0, 0},
         2,
         "lies outside the resource"},
        {"picture format",
         {'T', 'S', 'L', 'I', 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 7, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0},
         2,
         "unknown image format 7"},
    };
    for (const auto& c : cases) {
        std::string error;
        // kind picks the parser, and each one writes its reason into error when it refuses.
        bool parsed = c.kind == 0   ? ParseMenuTemplate(c.bytes.data(), c.bytes.size(), &error).has_value()
                      : c.kind == 1 ? ParseToolbarTemplate(c.bytes.data(), c.bytes.size(), &error).has_value()
                                    : ParseImageResource(c.bytes.data(), c.bytes.size(), &error).has_value();
        EXPECT_FALSE(parsed) << c.what;
        // The reason is matched as a substring, so only its key phrase has to appear in the
        // message.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}
