// The window table behind the handles and what its sources (wnd, messages, input, geometry)
// share: private to the layer's sources.
#pragma once
#include "platform/ui/core/gdi.h"
#include "platform/ui/core/wnd.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;
class QWidget;

namespace tsl::ui {

// A handle as the table's key, and back.
std::uintptr_t Key(HWND h);
HWND Handle(std::uintptr_t k);

// The keys of the handles that exist, for PostMessage from any thread (under g_liveMutex).
extern std::mutex g_liveMutex;
extern std::unordered_set<std::uintptr_t> g_live;

struct WindowEntry {
    HWND handle = nullptr;
    QWidget* widget = nullptr;
    CWnd* wnd = nullptr;      // receives the messages
    CWnd* layerWnd = nullptr; // the layer's own object while a program's object subclasses
    std::uint64_t seq = 0;    // creation order
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD helpId = 0;
    std::string className;
    bool ownsWidget = false;
    bool closing = false; // a close the layer itself started: let it through
    CFont* font = nullptr;
    std::unique_ptr<CFont> ownFont;
};

// Asks a top-level window for the sizes it may take (WM_GETMINMAXINFO) and applies them;
// once its contents exist.
void AskTrackSizes(CWnd& wnd);

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override;
};

class WidgetWatcher : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override;
};

// Turns Qt input into MSG records and walks PreTranslateMessage from the target upwards.
class InputFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* ev) override;
};

struct WindowTable {
    static WindowTable& Get();
    WindowEntry* Find(HWND h);
    WindowEntry* Find(const QWidget* w);
    HWND Register(QWidget* widget, CWnd* wnd);
    void Unregister(HWND h);
    std::vector<HWND> Children(HWND parent);
    HWND ParentOf(const WindowEntry& e);
    std::vector<HWND> All();

    Dispatcher* m_dispatcher = nullptr;
    WidgetWatcher* m_watcher = nullptr;
    InputFilter* m_input = nullptr;
    std::map<std::pair<std::uintptr_t, UINT_PTR>, QTimer*> m_timers;
    HWND m_lastFocus = nullptr;
    bool m_contextDefault = false;

private:
    WindowTable();
    std::map<std::uintptr_t, WindowEntry> m_byHandle;
    std::unordered_map<const QWidget*, std::uintptr_t> m_byWidget;
    std::uintptr_t m_next = 0x1000;
    std::uint64_t m_seq = 1;
};

// A window's paint turn: its WM_PAINT handler runs while Qt paints `widget`; a CPaintDC made
// for that widget draws on it and sets `painted`, and then the widget's own painting is left out.
struct PaintTurn {
    QWidget* widget = nullptr;
    bool painted = false;
    PaintTurn* outer = nullptr;
};
PaintTurn* CurrentPaintTurn();

// Busy waits of the window thread (framework/busywait.h): how many run, and the windows whose
// close came meanwhile; each gets its WM_CLOSE posted when the last wait ends.
int& BusyWaitDepth();
void PostDeferredCloses();

HWND MouseTarget(HWND h);
void SetWidgetText(QWidget* w, const std::string& text);
std::string GetWidgetText(QWidget* w);
// A control's default context-menu handling: let the widget show its own menu.
void ContextMenuToWidget();

} // namespace tsl::ui
