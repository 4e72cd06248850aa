// Dialogs from templates: layout in dialog units, modal runs through the hook, Enter and Esc,
// data exchange and its checks, message boxes through the responder, screenshots.
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/qtbridge.h"
#include "platform/ui/framework/dialog.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/locale.h"
#include "testing/seam.h"
#include "testing/temp_root.h"

#include "template_writer.h"
#include "platform/ui/tests/qtwait.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "testing/ui_language.h"
#include <gtest/gtest.h>

#include <cstdlib>

using namespace tsl;
using namespace tsl::ui;
using tsltest::TemplateWriter;

namespace {

// Frame style shared by the top-level test templates. Items add their own bits to kChild, which
// makes each one a visible child.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// A settings dialog in the shape the applet uses, in German or English.
std::vector<BYTE> SampleDialog(bool german, int points = 8, const std::u16string& face = u"Microsoft Sans Serif")
{
    // The dialog is 200 by 120 dialog units. The point size and face go into the template's font
    // block, and every position below is in dialog units too.
    TemplateWriter t(kPopup, 0, 0, 200, 120, german ? u"tslRouter Einstellungen" : u"tslRouter Preferences", points,
                     face);
    t.Item(CLASS_STATIC, -1, kChild | SS_LEFT, 7, 9, 60, 8, german ? u"&Hauptkonsole:" : u"&Main console:");
    // Only this edit gets an extra help id, which the style test reads back unchanged through
    // GetWindowContextHelpId.
    t.Item(CLASS_EDIT, 1001, kChild | WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER, 70, 7, 120, 12, u"", 0x80660000u | 1001);
    t.Item(CLASS_STATIC, -1, kChild | SS_LEFT, 7, 25, 60, 8, german ? u"&Port:" : u"&Port:");
    t.Item(CLASS_EDIT, 1002, kChild | WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER, 70, 23, 40, 12, u"");
    t.Item(CLASS_BUTTON, 1003, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 70, 40, 120, 10,
           german ? u"Protokoll &schreiben" : u"&Write log");
    t.Item(CLASS_BUTTON, -1, kChild | BS_GROUPBOX, 7, 55, 186, 30, german ? u"tslRouter Dienst" : u"tslRouter Service");
    t.Item(CLASS_STATIC, 144, kChild | SS_LEFT, 14, 67, 170, 10, german ? u"Dienst aktiv" : u"Service active");
    // Apply is created disabled, so the tab-order test can show that a disabled tab stop is passed
    // over.
    t.Item(CLASS_BUTTON, 1122, kChild | WS_TABSTOP | WS_DISABLED, 7, 99, 70, 14,
           german ? u"&Einstellungen übergeben" : u"&Apply");
    // The default button has id 301 rather than IDOK. Each dialog class below binds 301 itself,
    // and GetDefID must report 301.
    t.Item(CLASS_BUTTON, 301, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 87, 99, 50, 14, u"&OK");
    t.Item(CLASS_BUTTON, IDCANCEL, kChild | WS_TABSTOP, 143, 99, 50, 14, german ? u"&Abbruch" : u"&Cancel");
    return t.Bytes();
}

// Base units computed here from the font, the way the platform defines them.
struct Units {
    int x;
    int y;
};
// Average character width is the 52-letter advance divided by 52, rounded half up via (w / 26 + 1)
// / 2. For example, w = 286 gives 11 / 26 rounding to (11 + 1) / 2 = 6. Height is ascent plus
// descent.
Units UnitsOf(int pixelSize)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixelSize);
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    return {(w / 26 + 1) / 2, fm.ascent() + fm.descent()};
}

// One horizontal unit is a quarter of the base width and one vertical unit an eighth of the base
// height, each rounded. Width and height come from rounded edges, so adjacent controls meet
// exactly. With u.x = 6, x = 70 and cx = 120, the left is 105, the right edge 285, and the width
// 180.
QRect Dlu(const Units& u, int x, int y, int cx, int cy)
{
    auto h = [&](int v) { return int(v * u.x / 4.0 + 0.5); };
    auto v = [&](int v) { return int(v * u.y / 8.0 + 0.5); };
    return QRect(h(x), v(y), h(x + cx) - h(x), v(y + cy) - v(y));
}

using Language = tsltest::ScopedUiLanguage;

// Answers every message box with `answer` and keeps what was asked.
struct Responder {
    // The lambda records each request and returns the fixed answer. It captures this, so a
    // Responder must stay where it was built while its seam is in place.
    Responder(int answer = IDOK)
        : seam(SetMessageBoxResponder, [this, answer](const MessageBoxRequest& r) {
              seen.push_back(r);
              return answer;
          })
    {
    }
    // seen is declared before seam. It is therefore constructed first and destroyed last, and it
    // outlives the seam that pushes into it.
    std::vector<MessageBoxRequest> seen;
    tsltest::SeamGuard<MessageBoxResponder> seam;
};

TEST(DialogLayout, ControlsSitAtDialogUnitsTimesTheFontsBaseUnits)
{
    struct Case {
        int dpi;
        int points;
        std::u16string face;
        int expectedPixels;
    };
    // For the 120-dpi case, 10 * 120 / 72 = 16.67, plus 0.5 truncates to 17.
    const Case cases[] = {
        {96, 8, u"Microsoft Sans Serif", 11},  // 8 * 96 / 72 + 0.5 = 11.17
        {144, 8, u"Microsoft Sans Serif", 16}, // 16.5 truncated
        {96, 8, u"", 11},                      // no font block: 8-point Tahoma
        {120, 10, u"MS Shell Dlg", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        // Each case builds its dialog under its own DPI seam, so the pixel size derives from that
        // case's value.
        tsltest::SeamGuard dpi(SetScreenDpi, c.dpi);
        const auto bytes = SampleDialog(true, c.points, c.face);
        CDialog dlg;
        ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
        const QFont font = WidgetOf(&dlg)->font();
        EXPECT_EQ(font.pixelSize(), c.expectedPixels);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
        // The expected geometry comes from units computed independently from the font, not from
        // the dialog's own GetBaseUnits.
        const Units u = UnitsOf(c.expectedPixels);
        EXPECT_EQ(dlg.GetBaseUnits(), CSize(u.x, u.y));
        EXPECT_EQ(WidgetOf(&dlg)->size(), Dlu(u, 0, 0, 200, 120).size());
        EXPECT_EQ(WidgetOf(dlg.GetDlgItem(1001))->geometry(), Dlu(u, 70, 7, 120, 12));
        EXPECT_EQ(WidgetOf(dlg.GetDlgItem(301))->geometry(), Dlu(u, 87, 99, 50, 14));
        EXPECT_EQ(WidgetOf(dlg.GetDlgItem(144))->geometry(), Dlu(u, 14, 67, 170, 10));
        // This is a CRect in dialog units with exclusive right and bottom: 7..77 by 99..113 is the
        // 70 by 14 Apply button.
        CRect r(7, 99, 77, 113);
        dlg.MapDialogRect(&r);
        // QRect right() and bottom() are inclusive, so 1 is added to compare them with the
        // exclusive edges of CRect.
        EXPECT_EQ(r, CRect(Dlu(u, 7, 99, 70, 14).x(), Dlu(u, 7, 99, 70, 14).y(), Dlu(u, 7, 99, 70, 14).right() + 1,
                           Dlu(u, 7, 99, 70, 14).bottom() + 1));
    }
}

TEST(DialogLayout, TemplateStylesTextsHelpIdsAndTabOrder)
{
    const auto bytes = SampleDialog(true);
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    EXPECT_EQ(dlg.GetWindowText(), "tslRouter Einstellungen");
    CWnd* apply = dlg.GetDlgItem(1122);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->IsWindowEnabled());
    EXPECT_EQ(apply->GetWindowText(), "&Einstellungen übergeben");
    EXPECT_EQ(apply->GetClassName(), "Button");
    EXPECT_EQ(dlg.GetDlgItem(1001)->GetClassName(), "Edit");
    // The help id stored with the item in the template comes back exactly as written.
    EXPECT_EQ(dlg.GetDlgItem(1001)->GetWindowContextHelpId(), 0x80660000u | 1001);
    EXPECT_TRUE(dlg.GetDlgItem(1001)->GetStyle() & WS_TABSTOP);
    // The low word holds the default button id and the high word DC_HASDEFID.
    EXPECT_EQ(dlg.GetDefID(), DWORD(MAKELPARAM(301, DC_HASDEFID)));
    EXPECT_NE(dynamic_cast<CButton*>(dlg.GetDlgItem(1003)), nullptr);
    EXPECT_NE(dynamic_cast<CEdit*>(dlg.GetDlgItem(1002)), nullptr);

    // Creation order is template order, statics included.
    std::vector<int> ids;
    // The children are walked in sibling order. Statics carry id -1 and still appear, so the list
    // mirrors all ten template items.
    for (CWnd* c = dlg.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
        ids.push_back(c->GetDlgCtrlID());
    EXPECT_EQ(ids, (std::vector<int>{-1, 1001, -1, 1002, 1003, -1, 144, 1122, 301, IDCANCEL}));

    // Tab goes through the tab stops in template order, skipping the disabled button.
    dlg.ShowWindow(SW_SHOW);
    // Keyboard focus and synthetic key clicks need the window shown, exposed and active first.
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));
    QApplication::setActiveWindow(WidgetOf(&dlg));
    dlg.GetDlgItem(1001)->SetFocus();
    std::vector<int> order;
    // Focus is recorded before each Tab. Five presses cover the four remaining stops and show that
    // statics and disabled 1122 never take focus.
    for (int i = 0; i < 5; ++i) {
        order.push_back(CWnd::GetFocus()->GetDlgCtrlID());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<int>{1001, 1002, 1003, 301, IDCANCEL}));
}

// A dialog with a data exchange like the settings pages': a name of at most 32 characters,
// a port up to 65535, a check box and a signed number.
struct ExchangeDialog : CDialog {
    // Command 301 is routed to OnOK because the template's OK button is not IDOK.
    ExchangeDialog()
    {
        AddCommand(301, [this] { OnOK(); });
    }
    // The order of the exchange calls matters. The checks test expects that a failing check stops
    // the exchange, so controls after it are not read.
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 1001, name);
        DDV_MaxChars(dx, name, 32);
        DDX_Text(dx, 1002, port);
        DDV_MinMaxUInt(dx, port, 0, 65535);
        DDX_Check(dx, 1003, log);
    }
    BOOL OnInitDialog() override
    {
        initialised = true;
        return CDialog::OnInitDialog();
    }
    // These defaults are what the modal test expects the edits to show after OnInitDialog has
    // loaded them.
    std::string name = "server";
    UINT port = 3000;
    int log = 1;
    bool initialised = false;
};

TEST(DialogModal, TheHookActsAfterInitialisationAndOkEndsWithTheValues)
{
    const auto bytes = SampleDialog(false);
    ExchangeDialog dlg;
    // InitModalIndirect only takes the template; the modal test has the window exist only while
    // DoModal runs.
    ASSERT_TRUE(dlg.InitModalIndirect(bytes.data(), bytes.size()));
    bool sawInit = false;
    // The hook is called inside DoModal once the window is up. It stands in for a user: it edits
    // the controls and presses OK.
    tsltest::SeamGuard hook(SetModalHook, [&](CDialog& d) {
        sawInit = static_cast<ExchangeDialog&>(d).initialised;
        EXPECT_EQ(d.GetDlgItem(1001)->GetWindowText(), "server"); // loaded by OnInitDialog
        EXPECT_EQ(d.GetDlgItem(1002)->GetWindowText(), "3000");
        d.GetDlgItem(1001)->SetWindowText("main.example");
        d.GetDlgItem(1002)->SetWindowText("4711");
        static_cast<CButton*>(d.GetDlgItem(1003))->SetCheck(BST_UNCHECKED);
        // The click goes through command 301 to OnOK, which reads the controls back into the
        // members and ends the dialog with IDOK.
        static_cast<CButton*>(d.GetDlgItem(301))->Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(sawInit);
    EXPECT_EQ(dlg.name, "main.example");
    EXPECT_EQ(dlg.port, 4711u);
    EXPECT_EQ(dlg.log, 0);
    // After DoModal returns, the window is gone but the exchanged values remain on the object.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Each "ä" is two bytes in UTF-8, so Umlauts(32) is 64 bytes but 32 characters.
std::string Umlauts(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "ä";
    return s;
}

TEST(DialogExchange, ChecksRunAtOkWithThePlatformTexts)
{
    struct Case {
        LANGID language;
        std::string name;
        std::string port;
        bool passes;
        std::string message;
        int focusId;
        UINT portAfter = 3000; // a number that parses is taken before its range check
    };
    const std::string n32(32, 'x'), n33(33, 'x');
    // Cases with 1031 build the German template and expect German texts, while 2057 cases expect
    // English. "4294967296" does not fit a UINT, so it fails as not a positive integer rather than
    // as out of range.
    const Case cases[] = {
        {2057, n32, "65535", true, "", 0},
        {2057, n33, "65535", false, "Enter no more than 32 characters.", 1001},
        {1031, n33, "1", false, "Geben Sie höchstens 32 Zeichen ein.", 1001},
        {2057, Umlauts(32), "1", true, "", 0}, // characters count, not bytes
        {2057, Umlauts(33), "1", false, "Enter no more than 32 characters.", 1001},
        {2057, "a", "65536", false, "Enter an integer between 0 and 65535.", 1002, 65536},
        {1031, "a", "65536", false, "Geben Sie eine ganze Zahl zwischen 0 und 65535 ein.", 1002, 65536},
        {2057, "a", "abc", false, "Enter a positive integer.", 1002},
        {2057, "a", "-1", false, "Enter a positive integer.", 1002},
        {2057, "a", "4294967296", false, "Enter a positive integer.", 1002},
        {2057, "a", " 12 ", true, "", 0},
        {1031, "a", "", false, "Geben Sie eine positive ganze Zahl ein.", 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.port);
        // Language and responder are scoped per case, so each case sees only its own message box.
        Language lang(c.language);
        Responder answers;
        const auto bytes = SampleDialog(c.language == 1031);
        ExchangeDialog dlg;
        ASSERT_TRUE(dlg.InitModalIndirect(bytes.data(), bytes.size()));
        bool stayedOpen = false;
        int focus = 0;
        std::string selected;
        tsltest::SeamGuard hook(SetModalHook, [&](CDialog& d) {
            QApplication::setActiveWindow(WidgetOf(&d));
            d.GetDlgItem(1001)->SetWindowText(c.name);
            d.GetDlgItem(1002)->SetWindowText(c.port);
            // The command is sent directly, so OnOK runs synchronously before the hook inspects
            // the dialog.
            d.SendMessage(WM_COMMAND, MAKEWPARAM(301, BN_CLICKED), LPARAM(d.GetDlgItem(301)->m_hWnd));
            // A failed check leaves the dialog open and visible, which is how failing cases are
            // told apart from passing ones.
            stayedOpen = d.m_hWnd && WidgetOf(&d)->isVisible();
            if (CWnd* f = CWnd::GetFocus())
                focus = f->GetDlgCtrlID();
            // The failing field should hold focus with its whole text selected, as the assertions
            // below compare.
            if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                selected = e->selectedText().toStdString();
            // Cancelling an open dialog makes every failing case end with IDCANCEL instead of
            // hanging in DoModal.
            if (stayedOpen)
                d.EndDialog(IDCANCEL);
        });
        const INT_PTR result = dlg.DoModal();
        if (c.passes) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(answers.seen.empty());
            EXPECT_EQ(dlg.name, c.name);
        } else {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].text, c.message);
            EXPECT_EQ(answers.seen[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
            EXPECT_EQ(focus, c.focusId);
            EXPECT_EQ(selected, c.focusId == 1001 ? c.name : c.port);
            // The exchange stops at the failure: a value is taken before its check, a number
            // that does not parse is not, and nothing after the failing field is read.
            EXPECT_EQ(dlg.name, c.name);
            // A port that parsed but was out of range has already been stored. A text that did not
            // parse leaves 3000 in place.
            EXPECT_EQ(dlg.port, c.portAfter);
            EXPECT_EQ(dlg.log, 1);
        }
    }
}

TEST(DialogExchange, TypingLimitStopsTypingButNeverCutsSetWindowText)
{
    const auto bytes = SampleDialog(false);
    ExchangeDialog dlg;
    // The value loaded into the control is longer than the limit that DDV_MaxChars sets.
    dlg.name = std::string(40, 'n'); // longer than the limit: shown whole
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    CWnd* edit = dlg.GetDlgItem(1001);
    EXPECT_EQ(edit->GetWindowText(), std::string(40, 'n'));
    // Loading the data also sets the edit's typing limit to the DDV_MaxChars value of 32.
    EXPECT_EQ(static_cast<CEdit*>(edit)->GetLimitText(), 32u);
    edit->SetWindowText(std::string(31, 'a'));
    // Of "bcd", only "b" fits, reaching 32 characters; "c" and "d" are refused.
    QTest::keyClicks(WidgetOf(edit), "bcd");
    EXPECT_EQ(edit->GetWindowText(), std::string(31, 'a') + "b");
    // Deleting from an over-long text stays possible.
    edit->SetWindowText(std::string(40, 'n'));
    // Backspace at the end of 40 characters leaves 39, so editing an over-long text still works.
    QTest::keyClick(WidgetOf(edit), Qt::Key_End);
    QTest::keyClick(WidgetOf(edit), Qt::Key_Backspace);
    EXPECT_EQ(edit->GetWindowText(), std::string(39, 'n'));
}

TEST(DialogExchange, CheckBoxesTakeZeroOneTwoAndLoadOthersAsZero)
{
    TemplateWriter t(kPopup, 0, 0, 100, 40, u"Checks");
    t.Item(CLASS_BUTTON, 1003, kChild | WS_TABSTOP | BS_AUTO3STATE, 5, 5, 80, 10, u"three");
    const auto tb = t.Bytes();
    struct Checks : CDialog {
        void DoDataExchange(CDataExchange* dx) override { DDX_Check(dx, 1003, value); }
        int value = 0;
    };
    // A three-state box shows 0, 1 and 2 as given. Any other value, such as 3 or -1, loads as 0
    // and then reads back as 0.
    for (const auto& [in, shown] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}}) {
        Checks dlg;
        dlg.value = in;
        ASSERT_TRUE(dlg.CreateIndirect(tb.data(), tb.size()));
        EXPECT_EQ(static_cast<CButton*>(dlg.GetDlgItem(1003))->GetCheck(), shown) << in;
        // Reading the box back stores the shown state, not the original value.
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.value, shown);
    }
}

// A dialog without a sizing frame keeps its user from sizing it, not its program.
TEST(DialogLayout, AFixedSizeDialogIsSizedByItsProgram)
{
    TemplateWriter t(kPopup, 0, 0, 100, 40, u"Fixed");
    const auto tb = t.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(tb.data(), tb.size()));
    CRect client;
    dlg.GetClientRect(&client);
    const CSize made(client.Width(), client.Height());
    // Equal minimum and maximum sizes keep the user from resizing the dialog.
    ASSERT_EQ(WidgetOf(&dlg)->minimumSize(), WidgetOf(&dlg)->maximumSize());
    struct Case {
        bool moveWindow;
        int cx, cy;
    } cases[] = {{true, made.cx + 90, made.cy + 40}, {false, made.cx - 20, made.cy + 10}};
    for (const Case& c : cases) {
        if (c.moveWindow)
            dlg.MoveWindow(10, 20, c.cx, c.cy);
        else
            dlg.SetWindowPos(nullptr, 0, 0, c.cx, c.cy, SWP_NOMOVE | SWP_NOZORDER);
        dlg.GetClientRect(&client);
        EXPECT_EQ(client.Width(), c.cx) << c.moveWindow;
        EXPECT_EQ(client.Height(), c.cy) << c.moveWindow;
        // Still not for its user to size.
        EXPECT_EQ(WidgetOf(&dlg)->minimumSize(), WidgetOf(&dlg)->maximumSize());
    }
}

// A top-level dialog opens centred on its owner, or on the primary work area without one, and
// always on the work area it belongs to: an owner at the screen's edge does not push it off.
TEST(DialogLayout, ATopLevelDialogOpensCentredAndOnTheWorkArea)
{
    // The first work area stands in for the primary one used when there is no owner.
    const CRect area = WorkAreas().at(0);
    TemplateWriter t(kPopup, 0, 0, 100, 40, u"Placed");
    const auto tb = t.Bytes();
    struct Case {
        const char* what;
        bool owner;
        int ownerLeft, ownerTop; // relative to the work area's top left
    } cases[] = {
        {"no owner", false, 0, 0},
        {"owner inside", true, 100, 100},
        {"owner past the bottom right", true, area.right - area.left - 20, area.bottom - area.top - 20},
        {"owner past the top left", true, -150, -150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDialog owner;
        ASSERT_TRUE(owner.CreateIndirect(tb.data(), tb.size()));
        // Each owner is placed relative to the work area. In the last two cases the owner reaches
        // past an edge, so centring on it would push the dialog off.
        WidgetOf(&owner)->setGeometry(area.left + c.ownerLeft, area.top + c.ownerTop, 300, 200);
        CDialog dlg;
        ASSERT_TRUE(dlg.CreateIndirect(tb.data(), tb.size(), c.owner ? &owner : nullptr));
        const QRect r = WidgetOf(&dlg)->geometry();
        EXPECT_GE(r.left(), area.left);
        EXPECT_GE(r.top(), area.top);
        EXPECT_LE(r.left() + r.width(), area.right);
        EXPECT_LE(r.top() + r.height(), area.bottom);
        // Centring is measured against the owner's frame geometry, or against the whole work area
        // when there is no owner.
        const QRect on = c.owner ? WidgetOf(&owner)->frameGeometry()
                                 : QRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
        // Only the unconstrained cases check the exact centre. At the edges, only containment in
        // the work area is required.
        if (c.ownerLeft == 100 || !c.owner) {
            EXPECT_EQ(r.topLeft(), on.center() - QPoint(r.width() / 2, r.height() / 2));
        }
    }
}

// Records where OK and Cancel went.
struct Routed : CDialog {
    Routed()
    {
        // OK ends the dialog with 301, not IDOK, so DoModal's result shows which path ran.
        AddCommand(301, [this] {
            commands.push_back(301);
            EndDialog(301);
        });
    }
    // Esc, the close box and an IDCANCEL button all reach this override, which records them before
    // ending the dialog.
    void OnCancel() override
    {
        commands.push_back(IDCANCEL);
        CDialog::OnCancel();
    }
    std::vector<int> commands;
};

// A page whose Enter and Esc do nothing, as a tab page's.
struct Page : CDialog {
    // Both overrides only count and never end the dialog, which keeps the page alive for the
    // second key.
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
    int oks = 0;
    int cancels = 0;
};

TEST(DialogKeys, EnterGoesToTheDefaultButtonEscAndTheCloseBoxToCancel)
{
    const auto bytes = SampleDialog(false);
    struct Step {
        const char* what;
        std::function<void(CDialog&)> act;
        INT_PTR result;
        std::vector<int> commands;
    };
    // Each step acts on a fresh dialog. The result and recorded commands show whether Enter went
    // to the default button, the focused button or Cancel.
    const Step steps[] = {
        {"enter in an edit",
         [](CDialog& d) {
             d.GetDlgItem(1001)->SetFocus();
             QTest::keyClick(WidgetOf(d.GetDlgItem(1001)), Qt::Key_Return);
         },
         301,
         {301}},
        {"enter on a focused button",
         [](CDialog& d) {
             d.GetDlgItem(IDCANCEL)->SetFocus();
             QTest::keyClick(WidgetOf(d.GetDlgItem(IDCANCEL)), Qt::Key_Return);
         },
         IDCANCEL,
         {IDCANCEL}},
        {"escape",
         [](CDialog& d) {
             d.GetDlgItem(1002)->SetFocus();
             QTest::keyClick(WidgetOf(d.GetDlgItem(1002)), Qt::Key_Escape);
         },
         IDCANCEL,
         {IDCANCEL}},
        {"close box", [](CDialog& d) { WidgetOf(&d)->close(); }, IDCANCEL, {IDCANCEL}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Routed dlg;
        ASSERT_TRUE(dlg.InitModalIndirect(bytes.data(), bytes.size()));
        tsltest::SeamGuard hook(SetModalHook, [&](CDialog& d) {
            QApplication::setActiveWindow(WidgetOf(&d));
            s.act(d);
            if (d.m_hWnd && WidgetOf(&d)->isVisible())
                d.EndDialog(-7); // the key did not end it
        });
        EXPECT_EQ(dlg.DoModal(), s.result);
        EXPECT_EQ(dlg.commands, s.commands);
    }
}

TEST(DialogKeys, EnterAndEscInsideAChildPageStayInThePage)
{
    const auto bytes = SampleDialog(false);
    // A DS_CONTROL child template, like a tab page, placed inside the running modal dialog.
    TemplateWriter p(WS_CHILD | DS_CONTROL, 0, 0, 120, 40, u"");
    p.Item(CLASS_EDIT, 2001, kChild | WS_TABSTOP | WS_BORDER, 5, 5, 100, 12, u"");
    const auto pageBytes = p.Bytes();
    Routed dlg;
    Page page;
    ASSERT_TRUE(dlg.InitModalIndirect(bytes.data(), bytes.size()));
    tsltest::SeamGuard hook(SetModalHook, [&](CDialog& d) {
        // The page is created inside the hook because the parent window exists only during
        // DoModal.
        ASSERT_TRUE(page.CreateIndirect(pageBytes.data(), pageBytes.size(), &d));
        EXPECT_EQ(page.GetParent(), &d);
        page.ShowWindow(SW_SHOW);
        QApplication::setActiveWindow(WidgetOf(&d));
        CWnd* edit = page.GetDlgItem(2001);
        edit->SetFocus();
        QTest::keyClick(WidgetOf(edit), Qt::Key_Return);
        QTest::keyClick(WidgetOf(edit), Qt::Key_Escape);
        d.EndDialog(-7);
    });
    // The result -7 comes only from the hook's own EndDialog, so neither key ended the outer
    // dialog.
    EXPECT_EQ(dlg.DoModal(), -7);
    EXPECT_EQ(page.oks, 1);
    EXPECT_EQ(page.cancels, 1);
    EXPECT_TRUE(dlg.commands.empty());
}

TEST(DialogPages, ChildTemplatesAreCreatedHiddenInsideTheirParent)
{
    const auto bytes = SampleDialog(false);
    // The page sits at 10, 20 dialog units of its parent and is created hidden despite the
    // template.
    TemplateWriter p(WS_CHILD | DS_CONTROL, 10, 20, 120, 40, u"");
    p.Item(CLASS_EDIT, 2001, kChild | WS_TABSTOP | WS_BORDER, 5, 5, 100, 12, u"");
    const auto pageBytes = p.Bytes();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    CDialog page;
    ASSERT_TRUE(page.CreateIndirect(pageBytes.data(), pageBytes.size(), &dlg));
    EXPECT_FALSE(page.GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(page.GetStyle() & WS_CHILD);
    EXPECT_EQ(page.GetParent(), &dlg);
    EXPECT_EQ(WidgetOf(&page)->parentWidget(), WidgetOf(&dlg));
    const CSize u = page.GetBaseUnits();
    // The position uses the page's own base units with MulDiv rounding: 10 units across is a
    // quarter base width each.
    EXPECT_EQ(WidgetOf(&page)->pos(), QPoint(MulDiv(10, u.cx, 4), MulDiv(20, u.cy, 8)));
    EXPECT_EQ(page.GetDlgItem(2001)->GetParent(), &page);
}

TEST(MessageBoxes, TheResponderSeesTextCaptionAndFlagsAndAnswers)
{
    // AfxMessageBox takes its caption from the application object's name.
    CWinApp app("tslRouterAdmin");
    Responder answers(IDNO);
    EXPECT_EQ(AfxMessageBox("Verbindung trennen?", MB_YESNO | MB_ICONQUESTION), IDNO);
    // The answer is the responder's IDNO even for an MB_OK box, so the responder decides every
    // result.
    EXPECT_EQ(MessageBox(nullptr, "Fehler 5", "tessaline", MB_OK | MB_ICONERROR), IDNO);
    ASSERT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(answers.seen[0].text, "Verbindung trennen?");
    EXPECT_EQ(answers.seen[0].caption, "tslRouterAdmin");
    EXPECT_EQ(answers.seen[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answers.seen[1].caption, "tessaline");
    EXPECT_EQ(answers.seen[1].type & MB_ICONMASK, MB_ICONERROR);

    // A window's own message box names it as the owner.
    const auto bytes = SampleDialog(true);
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
    // The member form passes the dialog's handle as owner, unlike the null owner above.
    EXPECT_EQ(dlg.MessageBox("RegSetValueEx returned 5", "tslRouter", MB_ICONERROR), IDNO);
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[2].owner, dlg.m_hWnd);
    EXPECT_EQ(answers.seen[2].text, "RegSetValueEx returned 5");
}

TEST(Screenshots, ASampleDialogIsSavedAsPngInBothLanguages)
{
    QTemporaryDir tmp;
    // A folder given by the caller keeps the pictures; else they go to a temporary one.
    const char* given = std::getenv("TSL_SCREENSHOT_DIR");
    // tmp is declared first so it outlives the environment override. A caller's folder, when
    // given, wins over it.
    tsltest::ScopedEnv shots("TSL_SCREENSHOT_DIR", given ? given : tmp.path().toUtf8().constData());
    for (bool german : {true, false}) {
        const auto bytes = SampleDialog(german);
        CDialog dlg;
        ASSERT_TRUE(dlg.CreateIndirect(bytes.data(), bytes.size()));
        static_cast<CButton*>(dlg.GetDlgItem(1003))->SetCheck(BST_CHECKED);
        dlg.GetDlgItem(1001)->SetWindowText("main.example");
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&dlg)));
        // The returned path is where the PNG was written. Its size must equal the widget's, so
        // only the dialog is captured.
        const std::string path = SaveScreenshot(&dlg, german ? "ui-sample-de" : "ui-sample-en");
        ASSERT_FALSE(path.empty());
        const QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), WidgetOf(&dlg)->size());
    }
    CDialog none;
    // A dialog that was never created has no window to capture, and the empty path reports that.
    EXPECT_TRUE(SaveScreenshot(&none, "nothing").empty());
}

} // namespace
