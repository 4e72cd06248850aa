// The window model: handles, relations, messages, reflection, input translation, timers.
#include "platform/ui/core/wnd.h"
#include "platform/ui/tests/qtwait.h"
#include "platform/ui/resources/resload_p.h"

#include "platform/ui/core/gdi.h"
#include "platform/ui/core/qtbridge.h"
#include "testing/seam.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tsl;
using namespace tsl::ui;

namespace {

// A top-level window with children made as plain widgets.
struct Window : CWnd {
    // Top-level test window: a plain 200 by 120 widget attached with ownership, which the deletion
    // test relies on.
    Window()
    {
        AttachWidget(*this, new QWidget, true);
        WidgetOf(this)->resize(200, 120);
    }
};

struct Child : CWnd {
    // Child window on a plain widget inside the parent's widget, with strong focus so it can take
    // keyboard focus, and with its control id set.
    Child(CWnd& parent, int id, QRect geometry = QRect(10, 10, 50, 20))
    {
        auto* w = new QWidget(WidgetOf(&parent));
        w->setGeometry(geometry);
        w->setFocusPolicy(Qt::StrongFocus);
        AttachWidget(*this, w);
        SetDlgCtrlID(id);
    }
};

TEST(WindowModel, HandlesMapBothWaysAndEndWithTheWidget)
{
    auto* top = new Window;
    Child a(*top, 101);
    ASSERT_NE(top->m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandle(top->m_hWnd), top);
    EXPECT_EQ(FromWidget(WidgetOf(&a)), &a);
    EXPECT_EQ(WidgetOf(a.m_hWnd), WidgetOf(&a));
    EXPECT_NE(a.m_hWnd, top->m_hWnd);

    const HWND topHandle = top->m_hWnd;
    const HWND childHandle = a.m_hWnd;
    delete top; // owns its widget, which takes the child widget with it
    // Both handles stop being windows once the widget is gone. The child's m_hWnd is cleared
    // although the Child object is still alive, and posting to its old handle fails.
    EXPECT_FALSE(IsWindow(topHandle));
    EXPECT_FALSE(IsWindow(childHandle));
    EXPECT_EQ(a.m_hWnd, nullptr);
    EXPECT_FALSE(PostMessage(childHandle, WM_USER));
}

TEST(WindowModel, ChildrenInCreationOrderWhateverTheStacking)
{
    Window top;
    Child a(top, 101), b(top, 102), c(top, 103);
    WidgetOf(&c)->lower(); // Qt reorders its list; the handle order stays the creation order
    WidgetOf(&a)->raise();
    // The first child and the next and previous links follow creation order a, b, c, and the last
    // child has no next.
    EXPECT_EQ(top.GetWindow(GW_CHILD), &a);
    EXPECT_EQ(a.GetWindow(GW_HWNDNEXT), &b);
    EXPECT_EQ(b.GetWindow(GW_HWNDNEXT), &c);
    EXPECT_EQ(c.GetWindow(GW_HWNDNEXT), nullptr);
    EXPECT_EQ(c.GetWindow(GW_HWNDPREV), &b);
    // GetDlgItem finds a child by its control id and returns nullptr for an id no child has.
    EXPECT_EQ(top.GetDlgItem(102), &b);
    EXPECT_EQ(top.GetDlgItem(999), nullptr);
    EXPECT_EQ(GetDlgCtrlID(c.m_hWnd), 103);
    EXPECT_EQ(b.GetParent(), &top);
    EXPECT_EQ(top.GetParent(), nullptr);
}

TEST(WindowModel, StateAndGeometry)
{
    Window top;
    Child a(top, 101, QRect(10, 20, 50, 30));
    top.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&top)));

    // EnableWindow returns whether the window was disabled before, so FALSE here and TRUE on the
    // second call.
    EXPECT_FALSE(a.EnableWindow(FALSE)); // was enabled
    EXPECT_FALSE(a.IsWindowEnabled());
    EXPECT_TRUE(a.GetStyle() & WS_DISABLED);
    EXPECT_TRUE(a.EnableWindow(TRUE)); // was disabled

    // A child of a hidden window keeps its own visible style but is not visible.
    top.ShowWindow(SW_HIDE);
    // The child's own WS_VISIBLE bit stays set while IsWindowVisible also looks at its hidden
    // parent.
    EXPECT_TRUE(a.GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(a.IsWindowVisible());
    top.ShowWindow(SW_SHOW);
    EXPECT_TRUE(a.IsWindowVisible());

    CRect client;
    a.GetClientRect(&client);
    // The client rectangle always starts at 0,0 and has the child's size of 50 by 30.
    EXPECT_EQ(client, CRect(0, 0, 50, 30));
    CRect screen;
    a.GetWindowRect(&screen);
    top.ScreenToClient(&screen);
    // The screen rectangle mapped back into top's client area gives the child's geometry: (10,20)
    // plus 50 by 30 is 10,20,60,50.
    EXPECT_EQ(screen, CRect(10, 20, 60, 50));
    a.MoveWindow(5, 6, 70, 40);
    a.GetWindowRect(&screen);
    top.ScreenToClient(&screen);
    EXPECT_EQ(screen, CRect(5, 6, 75, 46));
    // SWP_NOMOVE keeps the corner at 5,6, so the new size of 33 by 44 gives 5,6,38,50.
    a.SetWindowPos(nullptr, 0, 0, 33, 44, SWP_NOMOVE | SWP_NOZORDER);
    a.GetWindowRect(&screen);
    top.ScreenToClient(&screen);
    EXPECT_EQ(screen, CRect(5, 6, 38, 50));

    // wndTopMost sets WS_EX_TOPMOST and wndNoTopMost clears it; neither call hides the window.
    top.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(top.GetExStyle() & WS_EX_TOPMOST);
    top.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(top.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(top.IsWindowVisible());

    top.SetWindowText("Einstellungen");
    // The window text is also the widget's title.
    EXPECT_EQ(top.GetWindowText(), "Einstellungen");
    EXPECT_EQ(WidgetOf(&top)->windowTitle(), QStringLiteral("Einstellungen"));
}

// Big and small icon are one window icon in Qt: the one set last shows.
TEST(WindowModel, SetIconIsTheWindowsIcon)
{
    Window top;
    // Builds a square icon handle of one colour and size.
    const auto solid = [](int size, Qt::GlobalColor colour) {
        QPixmap p(size, size);
        p.fill(colour);
        return IconHandle(QIcon(p));
    };
    // Whichever icon was set last, big or small, is the one the widget shows, read back as the
    // pixel colour at 4,4.
    top.SetIcon(solid(32, Qt::red), TRUE);
    EXPECT_EQ(WidgetOf(&top)->windowIcon().pixmap(32).toImage().pixel(4, 4), QColor(Qt::red).rgb());
    top.SetIcon(solid(16, Qt::blue), FALSE);
    EXPECT_EQ(WidgetOf(&top)->windowIcon().pixmap(16).toImage().pixel(4, 4), QColor(Qt::blue).rgb());
}

// A square icon of one colour, used as a picture, not as a handle.
QIcon Solid(int size, Qt::GlobalColor colour)
{
    QPixmap p(size, size);
    p.fill(colour);
    return QIcon(p);
}

// A widget that paints itself green all over.
struct GreenWidget : QWidget {
    // Fills the whole widget with green, so any pixel the paint handler leaves alone shows green.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::green); }
};

// A window whose paint handler draws an icon at (10, 10) while `draw` is set, and leaves the
// widget to paint itself otherwise.
struct Painting : CWnd {
    Painting()
    {
        AttachWidget(*this, new GreenWidget, true);
        WidgetOf(this)->resize(120, 80);
    }
    // Counts every paint. Without draw it hands the paint back to the base class, so the widget
    // paints itself green.
    void OnPaint() override
    {
        ++paints;
        if (!draw)
            return CWnd::OnPaint();
        CPaintDC dc(this);
        // drew records whether DrawIcon succeeded; the paint-turn test uses it to show a failed
        // draw.
        drew = dc.DrawIcon(10, 10, icon);
    }
    // Answers the drag-icon query with the same red icon the handler draws.
    HICON OnQueryDragIcon() override { return icon; }
    HICON icon = IconHandle(Solid(32, Qt::red));
    bool draw = false;
    bool drew = false;
    int paints = 0;
};

// Renders the widget onto a white image, so anything it does not paint stays white instead of
// keeping old pixels.
QImage Rendered(QWidget* w)
{
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    w->render(&image);
    return image;
}

TEST(Painting, AHandlerThatDrawsReplacesTheWidgetsPictureOneThatDoesNotLeavesIt)
{
    // The DPI is held at 96 for the test, so the icon is drawn 32 pixels wide.
    tsltest::SeamGuard dpi(SetScreenDpi, 96);
    Painting w;
    QImage own = Rendered(WidgetOf(&w));
    EXPECT_GT(w.paints, 0);
    // The widget's own green fills both the centre and the area where the icon would go.
    EXPECT_EQ(own.pixel(60, 40), QColor(Qt::green).rgb());
    EXPECT_EQ(own.pixel(20, 20), QColor(Qt::green).rgb());

    w.draw = true;
    QImage drawn = Rendered(WidgetOf(&w));
    EXPECT_TRUE(w.drew);
    EXPECT_EQ(drawn.pixel(10, 10), QColor(Qt::red).rgb());
    // Drawn at 10,10 and 32 pixels wide, the icon covers 10 to 41, so 41,41 is its last red pixel
    // and 42,42 lies outside it.
    EXPECT_EQ(drawn.pixel(41, 41), QColor(Qt::red).rgb()); // 32 pixels at 96 dpi
    EXPECT_NE(drawn.pixel(42, 42), QColor(Qt::red).rgb());
    EXPECT_NE(drawn.pixel(9, 9), QColor(Qt::red).rgb());
    EXPECT_NE(drawn.pixel(60, 60), QColor(Qt::green).rgb()); // the widget's own picture left out
}

// A paint context made outside its window's paint turn, or for another window, draws nothing.
TEST(Painting, AContextOutsideThePaintTurnDrawsNothing)
{
    Painting w;
    w.draw = true;
    // A WM_PAINT sent directly runs the handler once, but no paint turn is open, so its draw
    // fails.
    w.SendMessage(WM_PAINT);
    EXPECT_EQ(w.paints, 1);
    EXPECT_FALSE(w.drew);
    // A context made outside OnPaint, and one made for no window, both report failure.
    CPaintDC loose(&w);
    EXPECT_FALSE(loose.DrawIcon(0, 0, w.icon));
    CPaintDC none(nullptr);
    EXPECT_FALSE(none.DrawIcon(0, 0, w.icon));
}

TEST(Painting, DragIconQueryAnswersTheHandlersIconAndNullByDefault)
{
    Painting w;
    // The drag-icon result is the icon handle as an LRESULT; a window with no such handler answers
    // 0.
    EXPECT_EQ(w.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(w.icon));
    Window plain;
    EXPECT_EQ(plain.SendMessage(WM_QUERYDRAGICON), 0);
}

TEST(Painting, IconHandlesGiveTheirPictureAndNothingForUnknownOnes)
{
    const HICON blue = IconHandle(Solid(16, Qt::blue));
    EXPECT_EQ(IconPicture(blue).pixmap(16).toImage().pixel(3, 3), QColor(Qt::blue).rgb());
    EXPECT_TRUE(IconPicture(nullptr).isNull());
    int notAnIcon = 0;
    // A pointer to an int is not a registered icon, so its picture is null, as for a null handle.
    EXPECT_TRUE(IconPicture(reinterpret_cast<HICON>(&notAnIcon)).isNull());
    Window top;
    top.SetIcon(blue, TRUE);
    EXPECT_EQ(WidgetOf(&top)->windowIcon().pixmap(16).toImage().pixel(3, 3), QColor(Qt::blue).rgb());
}

// Icon sizes scale from 32 and 16 at 96 DPI: 120 DPI gives 32 * 120 / 96 = 40 and 20. Each case
// sets the DPI through the seam.
TEST(Painting, IconSizesFollowTheScreensDpi)
{
    struct Case {
        int dpi, big, small;
    };
    tsltest::SeamGuard<int> dpi(SetScreenDpi);
    for (const Case c : {Case{96, 32, 16}, Case{120, 40, 20}, Case{144, 48, 24}, Case{192, 64, 32}}) {
        dpi.Set(c.dpi);
        EXPECT_EQ(GetSystemMetrics(SM_CXICON), c.big) << c.dpi;
        EXPECT_EQ(GetSystemMetrics(SM_CYICON), c.big) << c.dpi;
        EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), c.small) << c.dpi;
        EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), c.small) << c.dpi;
    }
    // An unknown metric gives 0.
    EXPECT_EQ(GetSystemMetrics(0), 0);
}

// Only the minimised top-level window is iconic; its child never is, and a null handle gives
// false.
TEST(WindowModel, IconicIsAMinimisedTopLevelWindow)
{
    Window top;
    Child child(top, 101);
    top.ShowWindow(SW_SHOWNORMAL);
    EXPECT_FALSE(top.IsIconic());
    top.ShowWindow(SW_MINIMIZE);
    EXPECT_TRUE(top.IsIconic());
    EXPECT_TRUE(IsIconic(top.m_hWnd));
    EXPECT_FALSE(child.IsIconic());
    top.ShowWindow(SW_RESTORE);
    EXPECT_FALSE(top.IsIconic());
    EXPECT_FALSE(IsIconic(nullptr));
}

// A parent with a message map, and a child that handles some notifications itself.
struct Parent : Window {
    // Maps command 301 and control notification 1 from 302, user message WM_USER + 10, which
    // answers 555, and two tab notifications from control 1105. The handler for TCN_SELCHANGE sets
    // the result to 7.
    Parent()
    {
        AddCommand(301, [this] { ++okClicks; });
        AddControlNotify(302, 1 /* CBN_SELCHANGE */, [this] { ++selChanges; });
        AddMessage(WM_USER + 10, [](WPARAM, LPARAM) -> LRESULT { return 555; });
        AddNotify(TCN_SELCHANGE, 1105, [this](NMHDR*, LRESULT* r) {
            ++parentNotifies;
            *r = 7;
        });
        AddNotify(TCN_SELCHANGING, 1105, [this](NMHDR*, LRESULT*) { ++parentNotifies; });
    }
    // Records each timer id in the order the timers fire.
    void OnTimer(UINT_PTR id) override { timers.push_back(id); }
    int okClicks = 0;
    int selChanges = 0;
    int parentNotifies = 0;
    std::vector<UINT_PTR> timers;
};

struct Reflecting : Child {
    using Child::Child;
    // Adds the reflected handler only when called, after construction. It sets the result to 1.
    void Reflect()
    {
        AddNotifyReflect(TCN_SELCHANGING, [this](NMHDR*, LRESULT* r) {
            ++reflected;
            *r = 1;
        });
    }
    int reflected = 0;
};

TEST(Messages, CommandsNotifiesAndUserMessagesReachTheirHandlers)
{
    Parent p;
    Child ok(p, 301);
    Reflecting tab(p, 1105);
    tab.Reflect();

    // A WM_COMMAND packs the control id into the low word and the notification code into the high
    // word. 302 is mapped only for code 1, so BN_CLICKED from it reaches no handler.
    p.SendMessage(WM_COMMAND, MAKEWPARAM(301, BN_CLICKED), LPARAM(ok.m_hWnd));
    p.SendMessage(WM_COMMAND, MAKEWPARAM(302, CBN_SELCHANGE), LPARAM(ok.m_hWnd));
    p.SendMessage(WM_COMMAND, MAKEWPARAM(302, BN_CLICKED), LPARAM(ok.m_hWnd)); // not mapped
    EXPECT_EQ(p.okClicks, 1);
    EXPECT_EQ(p.selChanges, 1);
    EXPECT_EQ(SendMessage(p.m_hWnd, WM_USER + 10, 1, 0), 555);
    // A user message with no mapping answers 0.
    EXPECT_EQ(SendMessage(p.m_hWnd, WM_USER + 11, 1, 0), 0);

    // The control handles its own TCN_SELCHANGING first; the parent never sees it.
    NMHDR nm{tab.m_hWnd, 1105, TCN_SELCHANGING};
    // The result 1 comes from the control's reflected handler, which stops the parent's own
    // TCN_SELCHANGING handler from running.
    EXPECT_EQ(p.SendMessage(WM_NOTIFY, 1105, reinterpret_cast<LPARAM>(&nm)), 1);
    EXPECT_EQ(tab.reflected, 1);
    EXPECT_EQ(p.parentNotifies, 0);
    // TCN_SELCHANGE is not reflected: the parent's map takes it.
    nm.code = TCN_SELCHANGE;
    EXPECT_EQ(p.SendMessage(WM_NOTIFY, 1105, reinterpret_cast<LPARAM>(&nm)), 7);
    EXPECT_EQ(p.parentNotifies, 1);
}

TEST(Messages, PostMessageFromAnotherThreadArrivesOnTheGuiThread)
{
    struct Counter : Window {
        Counter()
        {
            AddMessage(WM_USER + 100, [this](WPARAM w, LPARAM) -> LRESULT {
                sum += int(w);
                // Records whether the handler ran on the application's GUI thread.
                onGui = QThread::currentThread() == qApp->thread();
                return 0;
            });
        }
        int sum = 0;
        bool onGui = false;
    } c;
    const HWND h = c.m_hWnd;
    std::thread t([h] {
        for (int i = 1; i <= 10; ++i)
            PostMessage(h, WM_USER + 100, WPARAM(i), 0);
    });
    t.join();
    EXPECT_EQ(c.sum, 0); // nothing before the event loop runs
    // 1 + 2 + ... + 10 = 55, so the sum reaching 55 means all ten posted messages arrived.
    EXPECT_TRUE(tsltest::QtWaitUntil([&] { return c.sum == 55; }));
    EXPECT_TRUE(c.onGui);
}

TEST(Timers, SetFireAndKill)
{
    Parent p;
    // SetTimer returns the id, and the stored interval is 3000.
    EXPECT_EQ(p.SetTimer(1, 3000), 1u);
    EXPECT_EQ(test::TimerInterval(p.m_hWnd, 1), 3000u);
    // FireTimer delivers an existing timer at once and returns false for an id with no timer.
    EXPECT_TRUE(test::FireTimer(p.m_hWnd, 1));
    EXPECT_FALSE(test::FireTimer(p.m_hWnd, 2));
    EXPECT_EQ(p.timers, std::vector<UINT_PTR>{1});
    EXPECT_TRUE(p.KillTimer(1));
    // A second kill of the same id fails, and a killed timer can no longer be fired.
    EXPECT_FALSE(p.KillTimer(1));
    EXPECT_FALSE(test::FireTimer(p.m_hWnd, 1));
    // A short timer fires by itself through the event loop.
    p.SetTimer(7, 1);
    EXPECT_TRUE(tsltest::QtWaitUntil([&] { return p.timers.size() >= 2; }));
    EXPECT_EQ(p.timers[1], 7u);
    p.KillTimer(7);
}

// Records the input that PreTranslateMessage sees, and eats the letter B.
struct Recorder : Window {
    // Records every message passed to it and returns TRUE only for WM_KEYDOWN of 'B', which stops
    // that key from going on.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        seen.push_back(*msg);
        return msg->message == WM_KEYDOWN && msg->wParam == WPARAM('B');
    }
    // Keeps a copy of the help request, counts it and reports it handled.
    BOOL OnHelpInfo(HELPINFO* info) override
    {
        help = *info;
        ++helps;
        return TRUE;
    }
    std::vector<MSG> seen;
    HELPINFO help{};
    int helps = 0;
};

// Child built on a line edit, so keys become text. It counts the key-down messages it sees and
// never stops one.
struct KeyChild : CWnd {
    KeyChild(CWnd& parent, int id)
    {
        auto* w = new QLineEdit(WidgetOf(&parent));
        w->setGeometry(10, 10, 100, 20);
        AttachWidget(*this, w);
        SetDlgCtrlID(id);
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN)
            ++keys;
        return FALSE;
    }
    int keys = 0;
};

TEST(Input, KeysWalkPreTranslateFromTheFocusUpAndF1AsksForHelp)
{
    Recorder top;
    KeyChild edit(top, 1001);
    // The context help id set here must come back unchanged in the help request.
    edit.SetWindowContextHelpId(0x80660000u | 1001);
    top.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&top)));
    // The window is made active so the focus set on the edit takes effect in the offscreen
    // platform.
    QApplication::setActiveWindow(WidgetOf(&top));
    edit.SetFocus();
    ASSERT_EQ(CWnd::GetFocus(), &edit);

    QTest::keyClick(WidgetOf(&edit), Qt::Key_A);
    ASSERT_FALSE(top.seen.empty());
    // The top window sees the key addressed to the focused edit, as a WM_KEYDOWN of 'A', after the
    // edit's own PreTranslateMessage has counted it.
    const MSG& m = top.seen.front();
    EXPECT_EQ(m.hwnd, edit.m_hWnd);
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, WPARAM('A'));
    EXPECT_EQ(edit.keys, 1);

    // B is eaten by the top window after the child saw it: the edit never gets it.
    QTest::keyClick(WidgetOf(&edit), Qt::Key_B);
    EXPECT_EQ(edit.keys, 2);
    // Only "a" reached the edit. B was stopped, and A arrived without shift, so it is lower case.
    EXPECT_EQ(edit.GetWindowText(), "a");

    QTest::keyClick(WidgetOf(&edit), Qt::Key_F1);
    EXPECT_EQ(top.helps, 1); // the child does not handle help: it bubbled to the parent
    EXPECT_EQ(top.help.iContextType, HELPINFO_WINDOW);
    EXPECT_EQ(top.help.iCtrlId, 1001);
    EXPECT_EQ(top.help.hItemHandle, edit.m_hWnd);
    // The help request carries the edit's control id, its handle and its context help id.
    EXPECT_EQ(top.help.dwContextId, 0x80660000u | 1001);
}

TEST(Input, MouseOverADisabledChildIsAddressedToItsParent)
{
    Recorder top;
    Child button(top, 1122, QRect(20, 20, 60, 20));
    Child enabled(top, 301, QRect(100, 20, 60, 20));
    button.EnableWindow(FALSE);
    top.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&top)));

    QTest::mouseMove(WidgetOf(&top), QPoint(30, 25));
    QTest::mouseMove(WidgetOf(&top), QPoint(110, 25));
    std::vector<MSG> moves;
    for (const MSG& m : top.seen)
        if (m.message == WM_MOUSEMOVE)
            moves.push_back(m);
    ASSERT_GE(moves.size(), 2u);
    // The next-to-last move, at 30,25 over the disabled button, is addressed to top in top's
    // coordinates.
    const MSG& overDisabled = moves[moves.size() - 2];
    EXPECT_EQ(overDisabled.hwnd, top.m_hWnd);
    EXPECT_EQ(GET_X_LPARAM(overDisabled.lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(overDisabled.lParam), 25);
    const MSG& overEnabled = moves.back();
    EXPECT_EQ(overEnabled.hwnd, enabled.m_hWnd);
    // The last move, at 110,25, goes to the enabled child in its own coordinates: 110 - 100 = 10
    // and 25 - 20 = 5.
    EXPECT_EQ(GET_X_LPARAM(overEnabled.lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(overEnabled.lParam), 5);
}

// Records the focus messages with the other window they name.
struct FocusEdit : KeyChild {
    // Line edit moved to its own row, so that the two edits do not overlap.
    FocusEdit(CWnd& parent, int id, int y) : KeyChild(parent, id) { WidgetOf(this)->move(10, y); }
    // The other window is logged by its control id, and as 0 when there is none.
    void OnSetFocus(CWnd* old) override { log.push_back("set, from " + std::to_string(old ? old->GetDlgCtrlID() : 0)); }
    void OnKillFocus(CWnd* next) override
    {
        log.push_back("kill, to " + std::to_string(next ? next->GetDlgCtrlID() : 0));
    }
    std::vector<std::string> log;
};

TEST(Input, FocusMessagesNameTheOtherWindow)
{
    Window top;
    FocusEdit a(top, 1001, 10), b(top, 1002, 40);
    top.ShowWindow(SW_SHOW);
    ASSERT_TRUE(tsltest::WaitExposed(WidgetOf(&top)));
    QApplication::setActiveWindow(WidgetOf(&top));
    a.SetFocus();
    ASSERT_TRUE(tsltest::QtWaitUntil([&] { return CWnd::GetFocus() == &a; }));
    // The log is cleared once a has focus, so only the messages from the switch to b are compared.
    a.log.clear();
    // SetFocus returns the window that had focus before. a is told the focus goes to 1002, and b
    // is told it came from 1001.
    EXPECT_EQ(b.SetFocus(), &a);
    EXPECT_EQ(a.log, std::vector<std::string>{"kill, to 1002"});
    EXPECT_EQ(b.log, std::vector<std::string>{"set, from 1001"});
}

TEST(Commands, UpdateHandlersSetTheCommandState)
{
    CCmdTarget target;
    target.AddUpdateCommandUI(32807, [](CCmdUI* ui) {
        ui->Enable(FALSE);
        ui->SetCheck(1);
        ui->SetText("&Verbinden");
    });
    target.AddCommand(105, [] {});
    CCmdUI ui;
    ui.m_nID = 32807;
    // DoUpdate returns true when an update handler exists for the id. It keeps what the handler
    // set: an enable change, disabled, check 1 and the menu text.
    EXPECT_TRUE(ui.DoUpdate(&target));
    EXPECT_TRUE(ui.m_bEnableChanged);
    EXPECT_FALSE(ui.m_enabled);
    EXPECT_EQ(ui.m_check, 1);
    EXPECT_EQ(ui.m_text, "&Verbinden");
    ui.m_nID = 32808;
    // No update handler exists for 32808, so DoUpdate reports false.
    EXPECT_FALSE(ui.DoUpdate(&target));
    // OnCmdMsg reports true for the mapped command 105 and false for the unmapped 111.
    EXPECT_TRUE(target.OnCmdMsg(105, CN_COMMAND, nullptr));
    EXPECT_FALSE(target.OnCmdMsg(111, CN_COMMAND, nullptr));
}

} // namespace

// The placement's normal rectangle is the client area on the screen; setting it moves and
// sizes the window, a bad record or handle changes nothing.
TEST(Desktop, WindowPlacementRoundTrip)
{
    Window top;
    WINDOWPLACEMENT wp;
    ASSERT_TRUE(GetWindowPlacement(top.m_hWnd, &wp));
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWNORMAL));
    // The normal rectangle 40,50 to 340,230 becomes the widget geometry at 40,50 with size 300 by
    // 180.
    wp.rcNormalPosition = RECT{40, 50, 40 + 300, 50 + 180};
    ASSERT_TRUE(top.SetWindowPlacement(&wp));
    EXPECT_EQ(WidgetOf(&top)->geometry(), QRect(40, 50, 300, 180));
    WINDOWPLACEMENT back;
    ASSERT_TRUE(top.GetWindowPlacement(&back));
    EXPECT_EQ(back.rcNormalPosition.left, 40);
    // Reading back gives the same rectangle: bottom = 50 + 180 = 230.
    EXPECT_EQ(back.rcNormalPosition.bottom, 230);
    // A null handle or a null record fails.
    EXPECT_FALSE(GetWindowPlacement(nullptr, &wp));
    EXPECT_FALSE(SetWindowPlacement(top.m_hWnd, nullptr));
    wp.rcNormalPosition = RECT{10, 10, 5, 5}; // empty: the window stays where it is
    ASSERT_TRUE(top.SetWindowPlacement(&wp));
    EXPECT_EQ(WidgetOf(&top)->geometry(), QRect(40, 50, 300, 180));
}

// The work areas that the one placement rule chooses from: every screen's available area, the
// primary screen's first.
TEST(Desktop, WorkAreasListThePrimaryScreenFirst)
{
    // One area for each screen. The first is the primary screen's available geometry, turned from
    // position and size into left, top, right and bottom.
    const std::vector<CRect> areas = WorkAreas();
    ASSERT_EQ(areas.size(), std::size_t(QGuiApplication::screens().size()));
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(areas[0], (CRect{avail.left(), avail.top(), avail.left() + avail.width(), avail.top() + avail.height()}));
}

TEST(Desktop, SystemColoursComeFromThePalette)
{
    const QColor base = QApplication::palette().color(QPalette::Base);
    // System colours are the palette's Base and Text colours turned into COLORREF values. An
    // unknown index gives 0, and MessageBeep reports success.
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(BYTE(base.red()), BYTE(base.green()), BYTE(base.blue())));
    const QColor text = QApplication::palette().color(QPalette::Text);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(BYTE(text.red()), BYTE(text.green()), BYTE(text.blue())));
    EXPECT_EQ(GetSysColor(9999), COLORREF(0));
    EXPECT_TRUE(MessageBeep(MB_OK));
}
