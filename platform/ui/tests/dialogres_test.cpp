// Dialogs from a compiled resource module: the template by id in the thread's language, and
// an icon static showing its icon at the icon's default size.
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/dialog.h"
#include "platform/locale.h"
#include "testing/seam.h"

#include "template_writer.h"

#include <QWidget>

#include "testing/ui_language.h"
#include <gtest/gtest.h>

using namespace tsl;
using namespace tsl::ui;

namespace {

using Language = tsltest::ScopedUiLanguage;

TEST(DialogResources, DoModalFindsTheTemplateByIdInTheThreadsLanguage)
{
    // Each pair is a language id and the caption that this language's version of template 102 in
    // the sample module must carry.
    const std::pair<LANGID, std::string> cases[] = {{1031, "tslRouter Einstellungen"}, {2057, "tslRouter Preferences"}};
    for (const auto& [lang, caption] : cases) {
        Language use(lang);
        CDialog dlg(102);
        dlg.m_hInstance = GetResourceModule("sample");
        ASSERT_NE(dlg.m_hInstance, nullptr);
        std::string seen;
        int items = 0;
        {
            // Inside the guard's scope the hook runs in place of the modal loop. It reads the
            // caption, counts the children by walking GW_CHILD and then GW_HWNDNEXT until null,
            // and ends the dialog with IDOK, which is what DoModal then returns.
            tsltest::SeamGuard hook(SetModalHook, [&](CDialog& d) {
                seen = d.GetWindowText();
                for (CWnd* c = d.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
                    ++items;
                d.EndDialog(IDOK);
            });
            EXPECT_EQ(dlg.DoModal(), IDOK);
        }
        EXPECT_EQ(seen, caption);
        // The template holds ten child controls, the same count in both languages.
        EXPECT_EQ(items, 10);
    }
    // A template that is not there: DoModal fails without showing anything.
    CDialog missing(4242);
    // Id 4242 has no template in the sample module, so DoModal returns -1.
    missing.m_hInstance = GetResourceModule("sample");
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(DialogResources, AnIconStaticTakesItsIconsDefaultSize)
{
    // The template is built in memory: a popup with a caption and one SS_ICON static with id 150,
    // whose ordinal 100 stands where the item's text would be.
    tsltest::TemplateWriter t(WS_POPUP | WS_CAPTION, 0, 0, 100, 60, u"Icon");
    t.ItemWithOrdinal(CLASS_STATIC, 150, WS_CHILD | WS_VISIBLE | SS_ICON, 11, 11, 20, 20, 100);
    const auto bytes = t.Bytes();
    CDialog dlg;
    // The sample module is set before CreateIndirect, as the icon named by the ordinal is looked
    // up there.
    dlg.m_hInstance = GetResourceModule("sample");
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    auto* icon = dynamic_cast<CStatic*>(dlg.GetDlgItem(150));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->HasIcon());
    // The template gives the item a 20x20 box, but the widget ends up 16x16, the icon's own size.
    EXPECT_EQ(WidgetOf(icon)->size(), QSize(16, 16));
}

} // namespace
