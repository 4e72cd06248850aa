// The UI-script runner: steps by control id, run one per event-loop turn on the GUI thread so
// that a step which opens a modal dialog lets the following steps run inside that dialog's loop.
#include "platform/ui/automation/uiscript.h"

#include "platform/ui/automation/screenshot_p.h"
#include "platform/ui/automation/uiscript_p.h"
#include "platform/ui/framework/busywait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tsl::ui {

namespace {

using namespace script;

class Runner : public QObject {
public:
    Runner(std::vector<UiScriptStep> steps, const std::string& transcript)
        : m_steps(std::move(steps)), m_out(transcript), m_answers(m_out), m_find(m_out), m_hand(m_out, m_find)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        // Answers prepared at the top of the script also serve what the program asks before
        // its first window is shown.
        while (m_index < m_steps.size() && IsPreparation(m_steps[m_index].verb)) {
            const UiScriptStep& step = m_steps[m_index++];
            m_out.lastLine = step.line;
            m_out.Write("ok   " + step.source);
            Run(step);
        }
    }

    void Start()
    {
        m_out.Write("start " + std::to_string(m_steps.size()) + " steps");
        m_timer.start();
    }

private:
    static bool IsPreparation(const std::string& verb) { return verb == "answer" || verb == "file" || verb == "menu"; }

    void Tick()
    {
        // The program waits inside a command: a user could not act now, so neither does the script.
        if (m_pending || CBusyWait::Active())
            return;
        // A menu of Qt's own (an edit's) has a loop of its own that no step can answer.
        if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->inherits("QMenu")) {
            popup->close();
            m_out.FailInside("(menu)", "a menu came that the script cannot answer");
        }
        if (m_quitting && m_hand.gesture.empty()) {
            CloseNext();
            return;
        }
        if (!m_hand.gesture.empty()) {
            // One mouse event per turn, as a user's hand makes them; an event that opens a
            // modal loop lets the rest run inside it.
            std::function<void()> next = std::move(m_hand.gesture.front());
            m_hand.gesture.pop_front();
            m_pending = true;
            QMetaObject::invokeMethod(
                this,
                [this, next = std::move(next)] {
                    m_pending = false;
                    next();
                },
                Qt::QueuedConnection);
            return;
        }
        if (m_index >= m_steps.size()) {
            m_timer.stop();
            m_out.Write("end");
            return;
        }
        const UiScriptStep step = m_steps[m_index];
        if (step.verb == "wait") {
            if (!m_waiting) {
                m_waiting = true;
                m_waitClock.start();
            }
            if (QWidget* w = m_find.FindWindow(step)) {
                m_waiting = false;
                m_find.SetCurrent(w);
                ++m_index;
                m_out.Write("ok   " + step.source);
                return;
            }
            long limit = 30000;
            if (step.args.size() == 3)
                ParseNumber(step.args[2], limit);
            if (m_waitClock.elapsed() > limit)
                m_out.Fail(step, "no such window within " + std::to_string(limit) + " ms");
            return;
        }
        // Advance first: a step that opens a modal dialog returns only when that dialog ends,
        // and the steps after it run inside the dialog's own loop meanwhile.
        // The action runs from the event loop, not from this timer's handler: Qt does not
        // fire a timer again while its handler runs, so a modal loop opened here would stall.
        ++m_index;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this, step] {
                m_pending = false;
                m_out.lastLine = step.line;
                m_out.Write("ok   " + step.source);
                Run(step);
            },
            Qt::QueuedConnection);
    }

    void QuitDone()
    {
        m_timer.stop();
        m_quitting = false;
        m_out.Write("end");
        std::fflush(nullptr);
        // A program that goes on with no window at all ends as when its last one closed.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }

    void CloseNext()
    {
        QWidget* w = Finder::WindowToClose();
        if (!w) {
            QuitDone();
            return;
        }
        if (w == m_closing) {
            // A window that refuses to close leaves the script where a user would be stuck.
            if (++m_closeTicks > 250)
                m_out.FailInside("(quit)", "the window " + Quote(w->windowTitle().toStdString()) + " does not close");
            return;
        }
        m_closing = w;
        m_closeTicks = 0;
        m_out.Write("  closing " + Quote(w->windowTitle().toStdString()));
        w->close();
        // The program may end as soon as its last window has gone.
        if (!Finder::WindowToClose())
            QuitDone();
    }

    void Run(const UiScriptStep& step)
    {
        const std::string& verb = step.verb;
        if (verb == "set") {
            CWnd* wnd = m_find.Control(step, step.args[0]);
            if (auto* date = qobject_cast<QDateEdit*>(WidgetOf(wnd))) {
                const QDate d = QDate::fromString(QString::fromStdString(step.args[1]), QStringLiteral("dd.MM.yyyy"));
                if (!d.isValid())
                    m_out.Fail(step, "not a date dd.mm.yyyy");
                date->setDate(d);
                return;
            }
            wnd->SetWindowText(step.args[1]);
        } else if (verb == "click") {
            CWnd* wnd = m_find.Control(step, step.args[0]);
            auto* b = qobject_cast<QAbstractButton*>(WidgetOf(wnd));
            if (!b)
                m_out.Fail(step, "not a button: " + wnd->GetClassName());
            if (!b->isEnabled())
                m_out.Fail(step, "the button is disabled");
            b->click();
        } else if (verb == "check") {
            CWnd* wnd = m_find.Control(step, step.args[0]);
            long state = 0;
            auto* b = qobject_cast<QAbstractButton*>(WidgetOf(wnd));
            if (!b || !b->isCheckable())
                m_out.Fail(step, "not a check box");
            if (!ParseNumber(step.args[1], state) || state < 0 || state > 2)
                m_out.Fail(step, "the state is 0, 1 or 2");
            if (!b->isEnabled())
                m_out.Fail(step, "the check box is disabled");
            // A user's click, so that the dialog hears of it; 2 is set directly.
            if (state != wnd->SendMessage(BM_GETCHECK)) {
                if (state == 2)
                    wnd->SendMessage(BM_SETCHECK, 2);
                else
                    b->click();
            }
            if (state != wnd->SendMessage(BM_GETCHECK))
                wnd->SendMessage(BM_SETCHECK, WPARAM(state));
        } else if (verb == "select") {
            m_hand.Select(step, m_find.Control(step, step.args[0]), step.args[1]);
        } else if (verb == "key") {
            m_hand.Key(step);
        } else if (verb == "type") {
            m_hand.Type(step);
        } else if (verb == "answer") {
            int answer = 0;
            if (!ParseAnswer(step.args[0], answer))
                m_out.Fail(step, "not an answer: " + step.args[0]);
            m_answers.Box(answer);
        } else if (verb == "file") {
            if (step.args[0] == "cancel")
                m_answers.File(std::nullopt);
            else
                m_answers.File(step.args[0]);
        } else if (verb == "menu") {
            long id = 0;
            if (step.args[0] == "cancel")
                id = 0;
            else if (!ParseNumber(step.args[0], id) || id <= 0 || id > 0xFFFF)
                m_out.Fail(step, "not a command id");
            m_answers.Menu(UINT(id));
        } else if (verb == "rclick" || verb == "dclick") {
            m_hand.Clicks(step, verb == "dclick");
        } else if (verb == "drag") {
            m_hand.Drag(step);
        } else if (verb == "command") {
            long id = 0;
            if (!ParseNumber(step.args[0], id) || id < 0 || id > 0xFFFF)
                m_out.Fail(step, "not a command id");
            CWnd* top = FromWidget(m_find.Current());
            if (!top)
                m_out.Fail(step, "no window to send the command to");
            top->SendMessage(WM_COMMAND, WPARAM(id));
        } else if (verb == "expect") {
            CWnd* wnd = m_find.Control(step, step.args[0]);
            if (TextOf(wnd) != step.args[1])
                m_out.Fail(step, "the text is " + Quote(ShownText(wnd)));
        } else if (verb == "dump") {
            std::istringstream lines(DumpWindowTree());
            for (std::string line; std::getline(lines, line);)
                m_out.Write("  " + line);
        } else if (verb == "screenshot") {
            QWidget* top = m_find.Current();
            if (!top)
                m_out.Fail(step, "no window to take");
            const char* dir = std::getenv("TSL_SCREENSHOT_DIR");
            const std::string path = std::string(dir && *dir ? dir : ".") + "/" + step.args[0] + ".png";
            if (!SaveWidgetPng(top, path))
                m_out.Fail(step, "cannot write " + path);
            m_out.Write("  saved " + path);
        } else if (verb == "quit") {
            long code = 0;
            if (!step.args.empty() && !ParseNumber(step.args[0], code))
                m_out.Fail(step, "not an exit code");
            if (step.args.empty()) {
                // The windows are closed one by one as a user closes them, the innermost
                // first, so that their own close handling runs; the program's own code is
                // then the result.
                m_quitting = true;
                m_index = m_steps.size();
                return;
            }
            m_timer.stop();
            m_out.Write("end");
            std::fflush(nullptr);
            ::_exit(int(code & 0xFF));
        }
    }

    std::vector<UiScriptStep> m_steps;
    size_t m_index = 0;
    bool m_pending = false;
    Transcript m_out;
    Answers m_answers;
    Finder m_find;
    Hand m_hand;
    QTimer m_timer;
    bool m_waiting = false;
    QElapsedTimer m_waitClock;
    bool m_quitting = false;
    QPointer<QWidget> m_closing; // the window asked to close last
    int m_closeTicks = 0;
};

// Waits for the first top-level window to be shown, then starts the runner.
class FirstShow : public QObject {
public:
    explicit FirstShow(Runner* runner) : m_runner(runner) {}

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show && obj->isWidgetType() && static_cast<QWidget*>(obj)->isWindow()) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, m_runner, [r = m_runner] { r->Start(); });
            deleteLater();
        }
        return false;
    }

private:
    Runner* m_runner;
};

void StartFromEnvironment()
{
    const char* path = std::getenv("TSL_UI_SCRIPT");
    if (!path || !*path)
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "UI script: cannot read %s\n", path);
        ::_exit(kUiScriptFailed);
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<UiScriptStep> steps;
    std::string error;
    if (!ParseUiScript(text.str(), steps, error)) {
        std::fprintf(stderr, "UI script %s: %s\n", path, error.c_str());
        ::_exit(kUiScriptFailed);
    }
    const char* transcript = std::getenv("TSL_UI_TRANSCRIPT");
    StartUiScript(std::move(steps), transcript ? transcript : "");
}

} // namespace

void StartUiScript(std::vector<UiScriptStep> steps, const std::string& transcript)
{
    auto* runner = new Runner(std::move(steps), transcript);
    runner->setParent(qApp);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            QTimer::singleShot(0, runner, [runner] { runner->Start(); });
            return;
        }
    }
    qApp->installEventFilter(new FirstShow(runner));
}

} // namespace tsl::ui

// Every program on the layer can be scripted: the runner is set up as the application starts.
static void TslUiScriptStartup()
{
    tsl::ui::StartFromEnvironment();
}
Q_COREAPP_STARTUP_FUNCTION(TslUiScriptStartup)
