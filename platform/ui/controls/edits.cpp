// Edits over their Qt widgets: typing limits, selection, read-only.
#include "platform/ui/controls/controls_p.h"
#include "platform/ui/core/wnd_p.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace tsl::ui {

namespace {

// A typing limit that refuses only growing past the limit: text set by the program may be
// longer, and deleting from it stays possible.
class LimitValidator : public QValidator {
public:
    LimitValidator(QLineEdit* edit, int limit) : QValidator(edit), m_limit(limit), m_previous(int(edit->text().size()))
    {
        // The line edit changes its text before asking; the length before the change is kept here.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_previous = int(t.size()); });
    }
    State validate(QString& input, int&) const override
    {
        if (m_limit > 0 && input.size() > m_limit && input.size() > m_previous)
            return Invalid;
        return Acceptable;
    }
    int Limit() const { return m_limit; }

private:
    int m_limit;
    int m_previous;
};

} // namespace

// ---------------------------------------------------------------------------------------
// CEdit

void CEdit::LimitText(int chars)
{
    if (auto* e = As<QLineEdit>(this))
        e->setValidator(chars > 0 ? new LimitValidator(e, chars) : nullptr);
}

UINT CEdit::GetLimitText() const
{
    auto* e = As<QLineEdit>(this);
    auto* v = e ? dynamic_cast<const LimitValidator*>(e->validator()) : nullptr;
    return v ? UINT(v->Limit()) : 30000u;
}

void CEdit::SetSel(int start, int end, BOOL)
{
    if (auto* e = As<QLineEdit>(this)) {
        if (start == 0 && end == -1)
            e->selectAll();
        else if (start == -1)
            e->deselect();
        else
            e->setSelection(start, (end < 0 ? int(e->text().size()) : end) - start);
    } else if (auto* p = As<QPlainTextEdit>(this)) {
        if (start == 0 && end == -1)
            p->selectAll();
    }
}

void CEdit::OnContextMenu(CWnd*, CPoint)
{
    ContextMenuToWidget();
}

BOOL CEdit::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case EM_LIMITTEXT:
        LimitText(int(wParam));
        *result = 0;
        return TRUE;
    case EM_SETSEL:
        SetSel(int(wParam), int(lParam));
        *result = 0;
        return TRUE;
    default: return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
}

} // namespace tsl::ui
