// The help backends: recording for tests, QWhatsThis and a text browser for people.
#include "platform/ui/framework/help.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/uibase/resources.h"
#include "platform/ui/core/wnd.h"

#include <QCursor>
#include <QFile>
#include <QTextBrowser>
#include <QWhatsThis>
#include <QWidget>

#include <cstdio>
#include <sstream>

namespace tsl::ui {

namespace {

// Reads the {control id, help id} pairs from the DWORD array at address `data` until it meets a
// pair of zeros. Null `data` gives an empty list, and at most 4096 pairs are read. For example,
// {101, 5, 102, 6, 0, 0} gives (101, 5) and (102, 6).
std::vector<std::pair<DWORD, DWORD>> ReadPairs(DWORD_PTR data)
{
    std::vector<std::pair<DWORD, DWORD>> out;
    const auto* p = reinterpret_cast<const DWORD*>(data);
    // {control id, help id} pairs up to a pair of zeros.
    for (int i = 0; p && i < 4096 && (p[0] != 0 || p[1] != 0); ++i, p += 2)
        out.emplace_back(p[0], p[1]);
    return out;
}

// pszText wins over idString. idString is loaded from `hinst` only when both are set. Otherwise
// the text is empty, and the caller may still look the id up in the help file.
std::string PopupText(const HH_POPUP& popup)
{
    if (popup.pszText)
        return popup.pszText;
    if (popup.idString && popup.hinst)
        return LoadStringNarrow(popup.hinst, popup.idString);
    return {};
}

// Shows pop-ups with QWhatsThis and topics in one text browser that is kept between calls. Texts
// are read from the help file named by `file`, and commands it does not handle return null.
class QtHtmlHelp : public IHtmlHelp {
public:
    bool Available() const override { return true; }

    HWND Call(HWND caller, const std::string& file, UINT command, DWORD_PTR data) override
    {
        switch (command) {
        case HH_DISPLAY_TEXT_POPUP: {
            const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
            if (!popup)
                return nullptr;
            std::string text = PopupText(*popup);
            // No text came from the struct itself, so idString is looked up among the help file's
            // pop-up entries.
            if (text.empty() && popup->idString)
                text = Entry(file, false, popup->idString).text;
            return ShowPopup(caller, text, ToQt(popup->pt));
        }
        case HH_TP_HELP_WM_HELP:
        case HH_TP_HELP_CONTEXTMENU: {
            // The caller is the control asking; its id selects the pop-up text.
            const int id = GetDlgCtrlID(caller);
            for (auto& [control, help] : ReadPairs(data))
                if (int(control) == id)
                    return ShowPopup(caller, Entry(file, false, help).text, QCursor::pos());
            return nullptr;
        }
        case HH_HELP_CONTEXT:
        case HH_DISPLAY_TOPIC: {
            // `data` is the topic id. A topic that is missing or has empty text shows nothing and
            // returns null.
            const HelpFileEntry topic = Entry(file, true, DWORD(data));
            if (topic.text.empty())
                return nullptr;
            ShowTopic(topic);
            return Sentinel();
        }
        case HH_CLOSE_ALL:
            QWhatsThis::hideText();
            if (m_browser)
                m_browser->close();
            return nullptr;
        default: return nullptr;
        }
    }

private:
    // Returns the same non-null value for every pop-up and topic shown, so success can be told
    // from failure only by comparing with null.
    static HWND Sentinel() { return reinterpret_cast<HWND>(std::intptr_t(0x7FFF0000)); }

    HWND ShowPopup(HWND caller, const std::string& text, QPoint at)
    {
        if (text.empty())
            return nullptr;
        // The text is HTML-escaped first so it appears literally, and then newlines become <br> so
        // that multi-line entries keep their breaks.
        QWhatsThis::showText(at, TextToQt(text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")),
                             WidgetOf(caller));
        return Sentinel();
    }

    void ShowTopic(const HelpFileEntry& topic)
    {
        // The browser is created on first use only. Turning off delete-on-close makes closing
        // merely hide it, so the pointer stays valid for later topics and for HH_CLOSE_ALL.
        if (!m_browser) {
            m_browser = new QTextBrowser;
            m_browser->setAttribute(Qt::WA_DeleteOnClose, false);
            m_browser->resize(520, 420);
        }
        m_browser->setWindowTitle(QString::fromStdString(topic.title));
        m_browser->setHtml(QString::fromStdString(topic.text));
        m_browser->show();
        m_browser->raise();
    }

    // Reads and parses the whole file on every call, with no caching. The first entry of the
    // requested kind and id wins. An unreadable file is reported on stderr and gives an empty
    // entry.
    HelpFileEntry Entry(const std::string& file, bool topic, DWORD id)
    {
        QFile f(QString::fromStdString(HelpFilePath(file)));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "help file %s cannot be read\n", HelpFilePath(file).c_str());
            return {};
        }
        for (HelpFileEntry& e : ParseHelpFile(f.readAll().toStdString()))
            if (e.topic == topic && e.id == id)
                return e;
        return {};
    }

    QTextBrowser* m_browser = nullptr;
};

// A function-local static, built on first use.
QtHtmlHelp& QtBackend()
{
    static QtHtmlHelp backend;
    return backend;
}

// Null here means that GetHtmlHelp falls back to the Qt backend.
IHtmlHelp*& Current()
{
    static IHtmlHelp* current = nullptr;
    return current;
}

} // namespace

// When no backend was installed, the Qt backend is returned in place of null, so passing the
// result back later restores the same behaviour.
IHtmlHelp* SetHtmlHelpBackend(IHtmlHelp* backend)
{
    IHtmlHelp* old = Current();
    Current() = backend;
    return old ? old : &QtBackend();
}

IHtmlHelp& GetHtmlHelp()
{
    return Current() ? *Current() : QtBackend();
}

HWND RecordingHtmlHelp::Call(HWND caller, const std::string& file, UINT command, DWORD_PTR data)
{
    Record r;
    r.caller = caller;
    r.file = file;
    r.command = command;
    if (command == HH_DISPLAY_TEXT_POPUP && data) {
        const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
        r.text = PopupText(*popup);
        r.idString = popup->idString;
        r.pt = popup->pt;
        r.foreground = popup->clrForeground;
        r.background = popup->clrBackground;
        r.margins = popup->rcMargins;
        // A null font is recorded as an empty string.
        r.font = popup->pszFont ? popup->pszFont : "";
    } else if (command == HH_HELP_CONTEXT || command == HH_DISPLAY_TOPIC) {
        r.context = data;
    } else if (command == HH_TP_HELP_WM_HELP || command == HH_TP_HELP_CONTEXTMENU) {
        r.pairs = ReadPairs(data);
    }
    calls.push_back(std::move(r));
    // "Created": any non-null window.
    return available ? reinterpret_cast<HWND>(std::intptr_t(0x7FFF0001)) : nullptr;
}

// Tracing "@topic 12 Intro", "<p>a</p>", "", "@popup 3", "Text" gives topic 12 titled "Intro" with
// text "<p>a</p>" (the blank line's newline is trimmed at the end) and pop-up 3 with an empty
// title and text "Text". Blank lines before an entry's first text line add nothing.
std::vector<HelpFileEntry> ParseHelpFile(const std::string& content)
{
    std::vector<HelpFileEntry> out;
    std::istringstream in(content);
    std::string line;
    HelpFileEntry* cur = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool popup = line.rfind("@popup ", 0) == 0;
        const bool topic = line.rfind("@topic ", 0) == 0;
        if (popup || topic) {
            std::istringstream head(line.substr(7));
            unsigned long id = 0;
            // When a header has no number, its following lines are dropped up to the next valid
            // header.
            if (!(head >> id)) {
                std::fprintf(stderr, "help file: entry without a number: %s\n", line.c_str());
                cur = nullptr;
                continue;
            }
            HelpFileEntry e;
            e.topic = topic;
            e.id = DWORD(id);
            // The title is the rest of the line after the id and any whitespace.
            std::getline(head >> std::ws, e.title);
            out.push_back(std::move(e));
            cur = &out.back();
            continue;
        }
        if (!cur)
            continue;
        if (!cur->text.empty())
            cur->text += '\n';
        cur->text += line;
    }
    for (HelpFileEntry& e : out)
        while (!e.text.empty() && e.text.back() == '\n')
            e.text.pop_back();
    return out;
}

// Cuts at "::" and then at '>', so "help.chm::/PopUps.txt" and "help.chm>main" both give
// "help.chm".
std::string HelpFilePath(const std::string& file)
{
    std::string path = file;
    if (auto at = path.find("::"); at != std::string::npos)
        path.erase(at);
    if (auto at = path.find('>'); at != std::string::npos)
        path.erase(at);
    return path;
}

} // namespace tsl::ui
