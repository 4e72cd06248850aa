// Fonts and text metrics from the DPI seam, and the help interface with its recording backend.
#include "platform/ui/framework/dialog.h"
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/gdi_p.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/help.h"
#include "testing/seam.h"

#include "template_writer.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

using namespace tsl;
using namespace tsl::ui;
using tsltest::TemplateWriter;

namespace {

// MapFaceName is checked on several legacy dialog faces, a lowercased name and the empty name,
// which all go to the sans face, on a fixed-pitch face, which goes to the mono face, and on a face
// that needs no mapping, which keeps its name.
TEST(Fonts, FaceNamesMapToTheLiberationFaces)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MS Sans Serif", "Liberation Sans"},
        {"Microsoft Sans Serif", "Liberation Sans"},
        {"MS Shell Dlg", "Liberation Sans"},
        {"tahoma", "Liberation Sans"},
        {"", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
        {"DejaVu Sans", "DejaVu Sans"},
    };
    for (const auto& [face, mapped] : cases)
        EXPECT_EQ(MapFaceName(face), mapped) << face;
}

TEST(Fonts, CreateFontTakesPixelEmSizeWeightAndItalic)
{
    CFont title;
    // A negative height is the em size in pixels, so -36 yields a 36-pixel font; the empty face
    // name still resolves to the sans family, as the table above maps it.
    ASSERT_TRUE(title.CreateFont(-36, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_OUTLINE_PRECIS, CLIP_DEFAULT_PRECIS,
                                 ANTIALIASED_QUALITY, FF_SWISS | VARIABLE_PITCH, ""));
    const QFont& f = *QtFont(title);
    EXPECT_EQ(f.pixelSize(), 36);
    EXPECT_EQ(f.weight(), QFont::Bold);
    EXPECT_FALSE(f.italic());
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Liberation Sans"));

    CFont tip;
    // Italic is the sixth argument; GetLogFont gives back the height and the face name as
    // requested, not the mapped family.
    ASSERT_TRUE(tip.CreateFont(-12, 0, 0, 0, FW_NORMAL, 1, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif"));
    EXPECT_EQ(QtFont(tip)->pixelSize(), 12);
    EXPECT_TRUE(QtFont(tip)->italic());
    LOGFONT lf;
    EXPECT_GT(tip.GetLogFont(&lf), 0);
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfFaceName, "MS Sans Serif");

    // A positive height is the cell: ascent + descent.
    CFont cell;
    ASSERT_TRUE(cell.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma"));
    const QFontMetrics fm(*QtFont(cell));
    // One pixel of rounding is allowed between the requested cell height and ascent plus descent.
    EXPECT_NEAR(fm.ascent() + fm.descent(), 20, 1);
}

TEST(Fonts, TextMetricsAndExtentsComeFromTheSelectedFontAndTheDpiSeam)
{
    // SetScreenDpi is driven through the guard, starting at 96; Set changes the value inside the
    // loop, and Set(0) below clears the override so the screen's own DPI shows.
    tsltest::SeamGuard dpiSeam(SetScreenDpi, 96);
    for (int dpi : {96, 144}) {
        dpiSeam.Set(dpi);
        CFont font;
        // 8 points at the current DPI: MulDiv(8, 96, 72) = 11 pixels and MulDiv(8, 144, 72) = 16,
        // passed negative so they are em sizes.
        font.CreateFont(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Microsoft Sans Serif");
        CDC* dc = GetDC(nullptr);
        CFont* old = dc->SelectObject(&font);
        TEXTMETRIC tm;
        ASSERT_TRUE(dc->GetTextMetrics(&tm));
        const QFontMetrics fm(*QtFont(font));
        EXPECT_EQ(tm.tmHeight, fm.ascent() + fm.descent());
        EXPECT_EQ(tm.tmAscent, fm.ascent());
        // tmDigitizedAspectX and LOGPIXELSY both follow the seam's DPI rather than a fixed 96.
        EXPECT_EQ(tm.tmDigitizedAspectX, dpi);
        EXPECT_EQ(dc->GetDeviceCaps(LOGPIXELSY), dpi);
        SIZE size;
        const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // 52 is the length of letters; the extent's width must equal Qt's advance for the whole
        // string and its height the metric height.
        ASSERT_TRUE(GetTextExtentPoint32(dc, letters, 52, &size));
        EXPECT_EQ(size.cx, fm.horizontalAdvance(QString::fromLatin1(letters)));
        EXPECT_EQ(size.cy, tm.tmHeight);
        // The previous font is put back before the DC is released, on each pass.
        dc->SelectObject(old);
        ReleaseDC(nullptr, dc);
    }
    dpiSeam.Set(0);
    EXPECT_EQ(GetScreenDpi(), 96); // the offscreen screen's, with Qt's scaling off
}

TEST(Fonts, MulDivRoundsHalfAwayFromZero)
{
    // 10.67 rounds to 11; 1.5 goes to 2 and -1.5 to -2, halves moving away from zero; a zero
    // divisor yields -1.
    EXPECT_EQ(MulDiv(8, 96, 72), 11);
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    EXPECT_EQ(MulDiv(5, 1, 0), -1);
}

struct Recording {
    RecordingHtmlHelp help;
    // Members are destroyed in reverse order, so the seam guard ends before the recorder it points
    // at.
    tsltest::SeamGuard<IHtmlHelp*> seam{SetHtmlHelpBackend, &help};
};

TEST(Help, PopupsContextsAndControlPairsAreRecorded)
{
    Recording rec;
    HH_POPUP popup;
    popup.pszText = "Diese Seite enthält die Einstellungen für die Protokollierung des Dienstes.";
    popup.pt = POINT{120, 80};
    popup.rcMargins = RECT{5, 5, 5, 5};
    popup.pszFont = "MS Sans Serif, 8, , ";
    // Each HtmlHelp call must return non-null and be appended to calls in call order.
    EXPECT_NE(HtmlHelp(nullptr, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup)), nullptr);
    EXPECT_NE(HtmlHelp(nullptr, "/opt/tsl/tslRouterAdmin.chm>PopupTopicWnd", HH_HELP_CONTEXT, 4711), nullptr);
    // Pairs are a control id then a context id, ended by a zero pair that the recorder leaves out
    // of pairs.
    const DWORD pairs[] = {1001, 0x80660000u | 1001, 1002, 0x80660000u | 1002, 0, 0};
    HtmlHelp(nullptr, "/opt/tsl/tslRouterAdmin.chm::/PopUps.txt", HH_TP_HELP_WM_HELP,
             reinterpret_cast<DWORD_PTR>(pairs));

    ASSERT_EQ(rec.help.calls.size(), 3u);
    const auto& p = rec.help.calls[0];
    EXPECT_EQ(p.command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(p.text, popup.pszText);
    EXPECT_EQ(p.pt.x, 120);
    EXPECT_EQ(p.pt.y, 80);
    // No foreground was set on the popup, and the recorded value is COLORREF(-1).
    EXPECT_EQ(p.foreground, COLORREF(-1));
    EXPECT_EQ(p.margins.left, 5);
    EXPECT_EQ(p.font, "MS Sans Serif, 8, , ");
    EXPECT_EQ(rec.help.calls[1].context, 4711u);
    // HelpFilePath cuts the '>' window suffix here, and the '::/' member path for the third call,
    // leaving the file.
    EXPECT_EQ(HelpFilePath(rec.help.calls[1].file), "/opt/tsl/tslRouterAdmin.chm");
    EXPECT_EQ(rec.help.calls[2].pairs,
              (std::vector<std::pair<DWORD, DWORD>>{{1001, 0x80660000u | 1001}, {1002, 0x80660000u | 1002}}));
    EXPECT_EQ(HelpFilePath(rec.help.calls[2].file), "/opt/tsl/tslRouterAdmin.chm");

    // Available is answered by the backend's available flag.
    rec.help.available = false;
    EXPECT_FALSE(GetHtmlHelp().Available());
}

TEST(Help, F1InADialogReachesItsHelpHandlerWhichShowsAPopup)
{
    Recording rec;
    // The override keeps the HELPINFO it got and shows a popup built from the control id; text is
    // a member, so the popup string stays alive while HtmlHelp runs.
    struct HelpDialog : CDialog {
        BOOL OnHelpInfo(HELPINFO* info) override
        {
            seen = *info;
            HH_POPUP popup;
            text = "Hilfe zu " + std::to_string(info->iCtrlId);
            popup.pszText = text.c_str();
            popup.pt = info->MousePos;
            return HtmlHelp(m_hWnd, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup)) != nullptr;
        }
        HELPINFO seen{};
        std::string text;
    };
    TemplateWriter t(WS_POPUP | WS_CAPTION, 0, 0, 100, 40, u"Help");
    // The last argument is the control's help context id, which OnHelpInfo must receive as
    // dwContextId.
    t.Item(CLASS_EDIT, 1001, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 5, 80, 12, u"", 0x80660000u | 1001);
    const auto bytes = t.Bytes();
    HelpDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));
    // The dialog is made active and the edit focused so the F1 key event is delivered to the edit.
    QApplication::setActiveWindow(WidgetOf(&dlg));
    dlg.GetDlgItem(1001)->SetFocus();
    QTest::keyClick(WidgetOf(dlg.GetDlgItem(1001)), Qt::Key_F1);
    EXPECT_EQ(dlg.seen.iCtrlId, 1001);
    EXPECT_EQ(dlg.seen.dwContextId, 0x80660000u | 1001);
    EXPECT_EQ(dlg.seen.hItemHandle, dlg.GetDlgItem(1001)->m_hWnd);
    ASSERT_EQ(rec.help.calls.size(), 1u);
    EXPECT_EQ(rec.help.calls[0].text, "Hilfe zu 1001");
    // The popup is attributed to the dialog window handle passed as HtmlHelp's first argument.
    EXPECT_EQ(rec.help.calls[0].caller, dlg.m_hWnd);
}

TEST(Help, TheHelpFileHoldsPopupsAndTopics)
{
    // CRLF and LF both end lines and come out as LF; a topic header carries an id and a title;
    // blank lines after a body are dropped; '@popup x' has no numeric id, so it and its line are
    // skipped, leaving three entries.
    const auto entries = ParseHelpFile("@popup 1001\r\nName des Servers.\r\nZweite Zeile.\n@topic 4711 Verbinden\n"
                                       "<p>Ein <b>Thema</b>.</p>\n\n@popup x\nverloren\n@popup 2\nKurz\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].topic);
    EXPECT_EQ(entries[0].id, 1001u);
    EXPECT_EQ(entries[0].text, "Name des Servers.\nZweite Zeile.");
    EXPECT_TRUE(entries[1].topic);
    EXPECT_EQ(entries[1].title, "Verbinden");
    EXPECT_EQ(entries[1].text, "<p>Ein <b>Thema</b>.</p>");
    EXPECT_EQ(entries[2].id, 2u);
    EXPECT_EQ(entries[2].text, "Kurz");
}

} // namespace
