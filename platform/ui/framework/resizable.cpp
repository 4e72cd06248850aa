/*
 * Keeps a window's controls anchored as it resizes and remembers its placement in a profile.
 * Attach records the start size as the minimum, adds a size grip and installs Impl as the window's
 * event filter; AddAnchor then stores each control's rectangle as it would be at the start size.
 * Each resize recomputes all anchored rectangles from the start size to the new size and moves the
 * grip to the bottom-right corner. After EnableSaveRestore the placement is loaded at once and
 * saved when the window hides or closes.
 */
#include "platform/ui/framework/resizable.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/placement.h"
#include "platform/uibase/profile.h"

#include <QEvent>
#include <QPointer>
#include <QSizeGrip>
#include <QWidget>

#include <vector>

namespace tsl::ui {

// Derives from QObject so that it can be installed as the window's event filter.
struct CResizableLayout::Impl : QObject {
    struct Anchor {
        QPointer<QWidget> widget;
        // The control's rectangle at the start size, the fixed reference every arrangement works
        // from.
        CRect initial;
        AnchorPoint tl, br;
    };
    CWnd* wnd = nullptr;
    QPointer<QWidget> window;
    QSize start;
    std::vector<Anchor> anchors;
    QPointer<QSizeGrip> grip;
    std::string section, entry;
    AppProfile* profile = nullptr;
    bool saving = false;

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        // Only the attached window's events matter, and returning false lets every event reach the
        // window as usual.
        if (obj != window)
            return false;
        if (e->type() == QEvent::Resize)
            Arrange();
        else if ((e->type() == QEvent::Hide || e->type() == QEvent::Close) && saving)
            Save();
        return false;
    }

    void Arrange()
    {
        if (!window)
            return;
        const QSize now = window->size();
        // Updates are held off while the controls move, so the window repaints once rather than
        // once per control.
        window->setUpdatesEnabled(false);
        for (const Anchor& a : anchors)
            if (a.widget)
                a.widget->setGeometry(ToQt(
                    AnchoredRect(a.initial, start.width(), start.height(), a.tl, a.br, now.width(), now.height())));
        if (grip)
            grip->move(now.width() - grip->width(), now.height() - grip->height());
        window->setUpdatesEnabled(true);
    }

    AppProfile* Profile() const { return profile ? profile : AfxGetApp(); }

    bool Save()
    {
        AppProfile* p = Profile();
        if (!p || !window || section.empty())
            return false;
        Placement pl;
        const bool max = window->isMaximized();
        // The normal rectangle of the client area: the same measure that restoring sets.
        const QRect normal = max ? window->normalGeometry() : window->geometry();
        pl.normal = FromQt(normal);
        pl.maximized = max;
        return p->WriteProfileString(section.c_str(), entry.c_str(), FormatPlacement(pl).c_str());
    }

    bool Load()
    {
        AppProfile* p = Profile();
        if (!p || !window || section.empty())
            return false;
        const auto pl = ParsePlacement(p->GetProfileString(section.c_str(), entry.c_str(), ""));
        if (!pl)
            return false;
        // KeepOnWorkArea gets the saved rectangle, the current work areas and the start size, and
        // its result is applied; maximizing comes after, so the normal rectangle is the one
        // restored.
        window->setGeometry(ToQt(KeepOnWorkArea(pl->normal, WorkAreas(), start.width(), start.height())));
        if (pl->maximized)
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        return true;
    }
};

CResizableLayout::CResizableLayout() : m(std::make_unique<Impl>()) {}

CResizableLayout::~CResizableLayout()
{
    if (m->window)
        m->window->removeEventFilter(m.get());
}

BOOL CResizableLayout::Attach(CWnd* window)
{
    QWidget* w = WidgetOf(window);
    // A window with no widget fails, and so does a second Attach: one layout serves one window.
    if (!w || m->window)
        return FALSE;
    m->wnd = window;
    m->window = w;
    m->start = w->size();
    w->setMinimumSize(m->start);
    m->grip = new QSizeGrip(w);
    m->grip->resize(m->grip->sizeHint());
    m->grip->move(w->width() - m->grip->width(), w->height() - m->grip->height());
    m->grip->show();
    w->installEventFilter(m.get());
    return TRUE;
}

BOOL CResizableLayout::AddAnchor(UINT id, AnchorPoint topLeft, AnchorPoint bottomRight)
{
    return m->wnd ? AddAnchor(m->wnd->GetDlgItem(int(id)), topLeft, bottomRight) : FALSE;
}

BOOL CResizableLayout::AddAnchor(CWnd* control, AnchorPoint topLeft, AnchorPoint bottomRight)
{
    QWidget* w = WidgetOf(control);
    if (!w || !m->window)
        return FALSE;
    // The rectangle it had in the start size, whatever size the window has now.
    const QSize now = m->window->size();
    CRect r = FromQt(w->geometry());
    // Mapped from the current size back to the start size with the same anchors, so a control
    // added after a resize still lines up with the others.
    if (now != m->start) {
        const CRect back =
            AnchoredRect(r, now.width(), now.height(), topLeft, bottomRight, m->start.width(), m->start.height());
        r = back;
    }
    m->anchors.push_back(Impl::Anchor{w, r, topLeft, bottomRight});
    return TRUE;
}

BOOL CResizableLayout::EnableSaveRestore(const char* section, const char* entry, AppProfile* profile)
{
    if (!section || !entry || !m->window)
        return FALSE;
    m->section = section;
    m->entry = entry;
    m->profile = profile;
    m->saving = true;
    // A missing or unreadable entry only leaves the window as it is; saving still goes on.
    m->Load();
    return TRUE;
}

} // namespace tsl::ui
