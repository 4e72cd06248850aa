// The transcript: what a script did and saw, written to a private file or stderr, the
// failure that ends the run, and the window tree as a user reads it.
#include "platform/ui/automation/uiscript_p.h"

#include "platform/ui/controls/listctrl_p.h"
#include "platform/ui/framework/frame.h"

#include <QAbstractButton>
#include <QBrush>
#include <QColor>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace tsl::ui {

namespace script {

Transcript::Transcript(const std::string& transcript)
{
    if (!transcript.empty()) {
        // What was typed or read may be private: the transcript is the user's alone.
        const int fd = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && ::fchmod(fd, 0600) == 0)
            m_file = ::fdopen(fd, "w");
        else if (fd >= 0)
            ::close(fd);
        if (!m_file)
            std::fprintf(stderr, "UI script: cannot write the transcript %s\n", transcript.c_str());
    }
}

Transcript::~Transcript()
{
    if (m_file)
        std::fclose(m_file);
}

void Transcript::Write(const std::string& line)
{
    if (m_file) {
        std::fprintf(m_file, "%s\n", line.c_str());
        std::fflush(m_file);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

void Transcript::Fail(const UiScriptStep& step, const std::string& why)
{
    const std::string line = "FAIL line " + std::to_string(step.line) + ": " + step.source + ": " + why;
    Write(line);
    std::fprintf(stderr, "UI script: %s\n", line.c_str());
    std::fflush(nullptr);
    ::_exit(kUiScriptFailed);
}

void Transcript::FailInside(const std::string& what, const std::string& why)
{
    UiScriptStep inside;
    inside.line = lastLine;
    inside.source = what;
    Fail(inside, why);
}

// What a user reads on a window: a status bar shows the text of its first pane.
std::string TextOf(CWnd* wnd)
{
    if (auto* status = dynamic_cast<CStatusBar*>(wnd))
        return status->GetPaneText(0);
    return wnd->GetWindowText();
}

// A password edit shows its text masked, to a user and in the transcript.
static bool IsPassword(CWnd* wnd)
{
    auto* edit = qobject_cast<QLineEdit*>(WidgetOf(wnd));
    return edit && edit->echoMode() != QLineEdit::Normal;
}

std::string ShownText(CWnd* wnd)
{
    return IsPassword(wnd) ? std::string("***") : TextOf(wnd);
}

} // namespace script

namespace {

using script::Quote;
using script::ShownText;

std::string ColorText(const QVariant& v)
{
    if (!v.isValid())
        return "default";
    QColor c = v.canConvert<QBrush>() ? v.value<QBrush>().color() : v.value<QColor>();
    return c.isValid() ? c.name().toStdString() : std::string("default");
}

// A report list as a user reads it: the headings in their shown order with their widths, then
// each row's cells in that order, its text colour and whether it is selected.
void DumpList(std::ostringstream& out, CListCtrl* list, const std::string& indent)
{
    detail::ListView* view = detail::ListViewOf(*list);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return;
    QHeaderView* header = view->header();
    std::vector<int> columns;
    for (int v = 0; v < header->count(); ++v)
        columns.push_back(header->logicalIndex(v));
    out << indent << "columns:";
    for (int c : columns)
        out << ' ' << Quote(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString()) << '='
            << header->sectionSize(c);
    out << '\n';
    QItemSelectionModel* selection = view->selectionModel();
    for (int r = 0; r < model->rowCount(); ++r) {
        out << indent << "row " << r << ':';
        for (int c : columns)
            out << ' ' << Quote(model->index(r, c).data(Qt::DisplayRole).toString().toStdString());
        const std::string color = ColorText(model->index(r, columns.empty() ? 0 : columns[0]).data(Qt::ForegroundRole));
        out << " color=" << color;
        // A cell drawn in another colour than its row's first is named.
        for (size_t i = 1; i < columns.size(); ++i) {
            const std::string cell = ColorText(model->index(r, columns[i]).data(Qt::ForegroundRole));
            if (cell != color)
                out << " color" << i << '=' << cell;
        }
        if (selection && selection->isRowSelected(r, QModelIndex()))
            out << " selected";
        out << '\n';
    }
}

// A tree: every item with its path of texts, open or closed, selected or not.
void DumpTree(std::ostringstream& out, QTreeWidget* tree, const std::string& indent)
{
    std::function<void(QTreeWidgetItem*, const std::string&)> walk = [&](QTreeWidgetItem* item, const std::string& up) {
        const std::string path = up.empty() ? item->text(0).toStdString() : up + "/" + item->text(0).toStdString();
        out << indent << "item " << Quote(path) << (item->isExpanded() ? " expanded" : " collapsed");
        if (item->isSelected())
            out << " selected";
        out << '\n';
        for (int c = 0; c < item->childCount(); ++c)
            walk(item->child(c), path);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), "");
}

void DumpOne(std::ostringstream& out, CWnd* wnd, int depth)
{
    RECT r{};
    wnd->GetWindowRect(&r);
    const std::string indent(size_t(depth) * 2, ' ');
    out << indent << wnd->GetClassName() << " id=" << wnd->GetDlgCtrlID() << ' ' << Quote(ShownText(wnd)) << " ["
        << r.left << ',' << r.top << ',' << (r.right - r.left) << ',' << (r.bottom - r.top) << ']'
        << (wnd->IsWindowEnabled() ? " enabled" : " disabled") << (wnd->IsWindowVisible() ? " visible" : " hidden");
    if (auto* b = qobject_cast<QAbstractButton*>(WidgetOf(wnd)); b && b->isCheckable())
        out << " checked=" << wnd->SendMessage(BM_GETCHECK);
    if (auto* date = qobject_cast<QDateEdit*>(WidgetOf(wnd)))
        out << " date=" << date->date().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
    out << '\n';
    if (auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(wnd)))
        DumpTree(out, tree, indent + "  ");
    else if (auto* list = dynamic_cast<CListCtrl*>(wnd))
        DumpList(out, list, indent + "  ");
}

} // namespace

std::string DumpWindowTree()
{
    // Children under their parent, each level in creation order.
    std::map<HWND, std::vector<CWnd*>> children;
    std::vector<CWnd*> roots;
    const std::vector<HWND> all = AllWindows();
    const std::set<HWND> known(all.begin(), all.end());
    for (HWND h : all) {
        CWnd* wnd = CWnd::FromHandle(h);
        if (!wnd)
            continue;
        CWnd* parent = wnd->GetParent();
        if (parent && known.count(parent->GetSafeHwnd()))
            children[parent->GetSafeHwnd()].push_back(wnd);
        else
            roots.push_back(wnd);
    }
    std::ostringstream out;
    std::function<void(CWnd*, int)> walk = [&](CWnd* wnd, int depth) {
        DumpOne(out, wnd, depth);
        for (CWnd* child : children[wnd->GetSafeHwnd()])
            walk(child, depth + 1);
    };
    for (CWnd* root : roots)
        walk(root, 0);
    return out.str();
}

} // namespace tsl::ui
