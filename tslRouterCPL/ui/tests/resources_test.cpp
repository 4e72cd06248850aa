// The applet's compiled resources: its strings and templates in German and English.
#include "tslObjTree/res/objtree_res.h"
#include "tslRouterCPL/res/resource.h"

#include "platform/locale.h"
#include "platform/uibase/restemplates.h"
#include "platform/ui/resources/resload_p.h"
#include "platform/uibase/resources.h"
#include "testing/ui_language.h"

#include <gtest/gtest.h>

namespace {

using namespace tsl::ui;

// Looks the module up by file name on each call; only InquiryAndMessageStrings asserts that it is
// not null before reading from it.
HINSTANCE Module()
{
    return GetResourceModule("tslRouter.cpl");
}

// Each test here runs once for each LANGID given at the instantiation below. German() is true only
// for 1031, so every other parameter expects the English texts.
class Language : public ::testing::TestWithParam<tsl::LANGID> {
protected:
    // As a fixture member it is built before the test body and lives until the fixture ends, so it
    // spans every load in the test.
    tsltest::ScopedUiLanguage language_{GetParam()};
    bool German() const { return GetParam() == 1031; }
};

TEST_P(Language, InquiryAndMessageStrings)
{
    ASSERT_NE(Module(), nullptr);
    // String 124 is expected to be the same in both languages.
    EXPECT_EQ(LoadStringNarrow(Module(), 124), "tessaline Router");
    EXPECT_EQ(LoadStringNarrow(Module(), 125), German() ? "Router Konfiguration" : "VQM server configuration");
    EXPECT_EQ(LoadStringNarrow(Module(), 106), German() ? "de" : "en");
    EXPECT_EQ(LoadStringNarrow(Module(), 300),
              German() ? "%d) Fehler %d beim Zugriff auf Registrypfad:\r\n%s" : "REGERR%d %d: %s");
    EXPECT_EQ(LoadStringNarrow(Module(), 201), German() ? "&Dienst starten" : "&Start service");
    // Quotes and backslashes inside a text are its own.
    std::string command = LoadStringNarrow(Module(), 1204);
    // The C++ escapes leave the text "C:\Perl\bin\perl\" with its quotes. That text must be found
    // as stored in the resource, quotes and backslashes included.
    EXPECT_NE(command.find("\"C:\\Perl\\bin\\perl\\\""), std::string::npos) << command;
    // Every tab, tooltip and list string exists.
    for (UINT id : {140u, 158u, 143u, 170u, 171u, 126u, 129u, 190u, 195u,  193u,  194u, 196u,
                    199u, 401u, 402u, 404u, 405u, 406u, 701u, 705u, 1100u, 1528u, 1553u})
        EXPECT_FALSE(LoadStringNarrow(Module(), id).empty()) << id;
}

TEST_P(Language, TemplatesOfTheDialogAndItsPages)
{
    // The expected width and height of each template, in dialog units.
    struct Size {
        UINT id;
        short cx, cy;
    } sizes[] = {{IDD_SETTINGS, 304, 290}, {IDD_PAGE_BASE, 285, 145}, {IDD_PAGE_JOBS, 285, 130},
                 {IDD_PAGE_LOG, 285, 130}, {IDD_PAGE_WEB, 285, 129},  {IDD_PAGE_SSL, 285, 129},
                 {IDD_OBJTREE, 294, 213}};
    for (const Size& s : sizes) {
        auto t = LoadDialogTemplate(Module(), MAKEINTRESOURCE(s.id));
        ASSERT_TRUE(t.has_value()) << s.id;
        EXPECT_TRUE(t->extended);
        EXPECT_EQ(t->cx, s.cx) << s.id;
        EXPECT_EQ(t->cy, s.cy) << s.id;
        EXPECT_TRUE(t->hasFont);
        EXPECT_EQ(DialogPointSize(*t), 8);
    }
    auto main = LoadDialogTemplate(Module(), MAKEINTRESOURCE(IDD_SETTINGS));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title, German() ? L"tslRouter Einstellungen" : L"tslRouter Preferences");
    // Help context ids: bit 31, the template id, the control id.
    int withHelp = 0;
    for (const auto& item : main->items) {
        if (item.ControlId() == IDC_TABS || item.ControlId() == IDC_STARTSTOP || item.ControlId() == IDC_OK ||
            item.ControlId() == IDC_STATE || item.ControlId() == IDC_BANNER) {
            // The expected id ORs bit 31 with the template id shifted into the high word and the
            // control id in the low word. For example, template 0x66 and control 0x451 give
            // 0x80660451.
            EXPECT_EQ(item.helpId, 0x80000000u | (DWORD(IDD_SETTINGS) << 16) | DWORD(item.ControlId()))
                << item.ControlId();
            ++withHelp;
        }
        if (item.ControlId() == IDC_APPLY) {
            // Only this style bit is checked for the apply button; it is not one of the controls
            // counted for help ids.
            EXPECT_TRUE(item.style & 0x08000000u); // disabled at first
        }
    }
    // Only the five listed ids are counted, so a template that lacks any of them fails here even
    // if the others have the right help ids.
    EXPECT_EQ(withHelp, 5);
}

// 2057 is not 1031, so German() is false for it and the English texts are expected.
INSTANTIATE_TEST_SUITE_P(GermanAndEnglish, Language, ::testing::Values(tsl::LANGID(1031), tsl::LANGID(2057)));

TEST(Pictures, IconsAndTheStrip)
{
    for (UINT id : {IDI_APPLET, IDI_BANNER_SMALL, IDI_BANNER_MEDIUM, IDI_BANNER_LARGE})
        EXPECT_FALSE(LoadQtIcon(Module(), MAKEINTRESOURCE(id)).isNull()) << id;
    // The large banner icon's default size is checked; the other three icons only have to load.
    EXPECT_EQ(IconDefaultSize(Module(), MAKEINTRESOURCE(IDI_BANNER_LARGE)), QSize(228, 91));
    QImage strip = LoadBitmapImage(Module(), MAKEINTRESOURCE(IDB_OBJTREE));
    // The strip for IDB_OBJTREE is expected to be 128 by 15 pixels.
    EXPECT_EQ(strip.width(), 128);
    EXPECT_EQ(strip.height(), 15);
}

} // namespace
