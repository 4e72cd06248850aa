// Help pop-ups and topics through one interface in place of HTML Help: a recording backend for
// tests and a Qt one for people (QWhatsThis pop-ups, topics in a small text browser).
#pragma once
#include "platform/uibase/uitypes.h"
#include "platform/uibase/windef.h"

#include <string>
#include <utility>
#include <vector>

namespace tsl::ui {

using COLORREF = DWORD;
inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_DISPLAY_TEXT_POPUP = 0x000E;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;
inline constexpr UINT HH_TP_HELP_CONTEXTMENU = 0x0010;
inline constexpr UINT HH_TP_HELP_WM_HELP = 0x0011;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

struct HH_POPUP {
    int cbStruct = sizeof(HH_POPUP);
    HINSTANCE hinst = nullptr;
    UINT idString = 0;        // a string of `hinst`, or of the help file's pop-up texts
    LPCSTR pszText = nullptr; // UTF-8; wins over idString
    POINT pt{};               // screen position
    COLORREF clrForeground = COLORREF(-1);
    COLORREF clrBackground = COLORREF(-1);
    RECT rcMargins{-1, -1, -1, -1};
    LPCSTR pszFont = nullptr; // "face, points, charset, BOLD ITALIC UNDERLINE"
};

class IHtmlHelp {
public:
    virtual ~IHtmlHelp() = default;
    // False switches all help off.
    virtual bool Available() const = 0;
    // `file` may end in "::/PopUps.txt" or ">window". The window shown, or null.
    virtual HWND Call(HWND caller, const std::string& file, UINT command, DWORD_PTR data) = 0;
};

// The backend every help call goes to; null puts the Qt backend back. Returns the previous one.
IHtmlHelp* SetHtmlHelpBackend(IHtmlHelp* backend);
IHtmlHelp& GetHtmlHelp();
inline HWND HtmlHelp(HWND caller, const char* file, UINT command, DWORD_PTR data)
{
    return GetHtmlHelp().Call(caller, file ? file : "", command, data);
}

// Records every call with what its data carried; answers with a non-null window.
class RecordingHtmlHelp : public IHtmlHelp {
public:
    struct Record {
        HWND caller = nullptr;
        std::string file;
        UINT command = 0;
        std::string text; // HH_DISPLAY_TEXT_POPUP: the text (or the resolved idString)
        UINT idString = 0;
        POINT pt{};
        COLORREF foreground = 0;
        COLORREF background = 0;
        RECT margins{};
        std::string font;
        DWORD_PTR context = 0;                      // HH_HELP_CONTEXT
        std::vector<std::pair<DWORD, DWORD>> pairs; // HH_TP_HELP_WM_HELP: {control id, help id}
    };
    bool Available() const override { return available; }
    HWND Call(HWND caller, const std::string& file, UINT command, DWORD_PTR data) override;

    bool available = true;
    std::vector<Record> calls;
};

// The help file of our own format (UTF-8 text): "@popup <id>" and "@topic <id> <title>" lines
// start entries; the lines up to the next entry are its text (a topic's is HTML).
struct HelpFileEntry {
    bool topic = false;
    DWORD id = 0;
    std::string title;
    std::string text;
};
std::vector<HelpFileEntry> ParseHelpFile(const std::string& content);
// The file part of "<file>::/PopUps.txt" or "<file>>window".
std::string HelpFilePath(const std::string& file);

} // namespace tsl::ui
