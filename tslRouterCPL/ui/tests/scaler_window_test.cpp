// The scaler on a real window made from the applet's own dialog template: the font for the
// resolution, the layout in dialog units measured with that font, detaching, and a window
// that lacks one of the template's controls.
#include "tslRouterCPL/ui/DialogFontScaler.h"
#include "tslRouterCPL/res/resource.h"

#include "platform/ui/framework/dialog.h"
#include "platform/uibase/resources.h"

#include <gtest/gtest.h>

namespace {

using namespace tsl::ui;
using cpl::DialogFontScaler;

HINSTANCE Module()
{
    return GetResourceModule("tslRouter.cpl");
}

struct Settings : CDialog {
    Settings() : CDialog(IDD_SETTINGS) { m_hInstance = Module(); }
};

CRect ClientRectOf(CWnd& dialog, int id)
{
    CRect r;
    dialog.GetDlgItem(id)->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    return r;
}

// Base units measured as the platform does: the font's text height, and the 52 letters.
CSize UnitsOf(CWnd& window, CFont* font)
{
    CDC* dc = window.GetDC();
    dc->SelectObject(font);
    TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    const CSize letters = dc->GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    window.ReleaseDC(dc);
    return CSize((letters.cx / 26 + 1) / 2, tm.tmHeight);
}

int X(int dlu, CSize units)
{
    return int(dlu * units.cx / 4.0 + 0.5);
}
int Y(int dlu, CSize units)
{
    return int(dlu * units.cy / 8.0 + 0.5);
}

TEST(ScalerWindow, FontAndLayoutAtTheResolution)
{
    ASSERT_NE(Module(), nullptr);
    struct Case {
        double dpi;
        int height;
    } cases[] = {{96, -11}, {144, -16}};
    for (const Case& c : cases) {
        Settings d; // made at the screen's 96 dpi
        ASSERT_TRUE(d.Create(IDD_SETTINGS));
        DialogFontScaler scaler;
        scaler.Attach(Module(), &d, IDD_SETTINGS, c.dpi);
        ASSERT_NE(scaler.Font(), nullptr);
        LOGFONT lf{};
        scaler.Font()->GetLogFont(&lf);
        EXPECT_EQ(lf.lfHeight, c.height) << c.dpi;
        EXPECT_EQ(d.GetFont(), scaler.Font());
        const CSize units = UnitsOf(d, const_cast<CFont*>(scaler.Font()));
        CRect client;
        d.GetClientRect(&client);
        EXPECT_EQ(client.Width(), X(304, units)) << c.dpi;
        EXPECT_EQ(client.Height(), Y(290, units)) << c.dpi;
        // The start/stop button at 7,269 86x14 and the tab control at 7,68 290x155.
        EXPECT_EQ(ClientRectOf(d, IDC_STARTSTOP),
                  CRect(X(7, units), Y(269, units), X(7, units) + X(86, units), Y(269, units) + Y(14, units)));
        EXPECT_EQ(ClientRectOf(d, IDC_TABS),
                  CRect(X(7, units), Y(68, units), X(7, units) + X(290, units), Y(68, units) + Y(155, units)));
        EXPECT_EQ(d.GetDlgItem(IDC_STARTSTOP)->GetFont(), scaler.Font());
        d.DestroyWindow();
    }
}

TEST(ScalerWindow, DetachingGivesTheFontsBackButKeepsTheLayout)
{
    Settings d;
    ASSERT_TRUE(d.Create(IDD_SETTINGS));
    // The dialog's font before; detaching gives it to the dialog and its matched controls.
    CFont* before = d.GetFont();
    const CRect unscaled = ClientRectOf(d, IDC_STARTSTOP);
    DialogFontScaler scaler;
    scaler.Attach(Module(), &d, IDD_SETTINGS, 144);
    const CRect scaled = ClientRectOf(d, IDC_STARTSTOP);
    ASSERT_NE(scaled, unscaled);
    ASSERT_NE(d.GetDlgItem(IDC_STARTSTOP)->GetFont(), before);
    scaler.Detach();
    EXPECT_EQ(scaler.Font(), nullptr);
    EXPECT_EQ(d.GetFont(), before);
    EXPECT_EQ(d.GetDlgItem(IDC_STARTSTOP)->GetFont(), before);
    EXPECT_EQ(ClientRectOf(d, IDC_STARTSTOP), scaled);
}

// The window lacks the apply button (1122): the walk ends there, the controls after it in the
// template (OK, Cancel, ...) keep their places and fonts.
TEST(ScalerWindow, AMissingControlEndsTheWalk)
{
    Settings d;
    ASSERT_TRUE(d.Create(IDD_SETTINGS));
    d.GetDlgItem(IDC_APPLY)->DestroyWindow();
    ASSERT_EQ(d.GetDlgItem(IDC_APPLY), nullptr);
    const CRect okBefore = ClientRectOf(d, IDC_OK);
    const CRect startBefore = ClientRectOf(d, IDC_STARTSTOP);
    CFont* okFont = d.GetDlgItem(IDC_OK)->GetFont();
    DialogFontScaler scaler;
    scaler.Attach(Module(), &d, IDD_SETTINGS, 144);
    EXPECT_NE(ClientRectOf(d, IDC_STARTSTOP), startBefore);
    EXPECT_EQ(d.GetDlgItem(IDC_STARTSTOP)->GetFont(), scaler.Font());
    EXPECT_EQ(ClientRectOf(d, IDC_OK), okBefore);
    EXPECT_EQ(d.GetDlgItem(IDC_OK)->GetFont(), okFont);
}

} // namespace
