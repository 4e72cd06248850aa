// The connect and preference dialogs. Their values are checked when OK is pressed (the
// platform's length and range checks); F1 shows a pop-up from the help file's pop-up texts.
#pragma once
#include "platform/ui/framework/dialog.h"
#include "platform/ui/core/gdi.h"

#include <functional>
#include <string>

namespace admin {

// The router picker as the dialogs call it: server and port in, display path and object id
// path in and out; true for OK. The dialogs start with the object picker (ObjTreePicker.h).
using RouterPicker = std::function<bool(const std::string& server, int port, std::string& name, std::string& id)>;

// F1 on a window of the dialog: the pop-up of the help file's text whose number the help
// request carries (its top bit set), else text 1, at the mouse.
void ShowHelpPopup(tsl::ui::CDialog& dialog, const tsl::ui::HELPINFO& info, const std::string& helpPath);

// The about box: the program icon, the title text and a line about the program.
class CAboutDlg final : public tsl::ui::CDialog {
public:
    explicit CAboutDlg(std::string titleText, tsl::ui::CWnd* parent = nullptr);
    tsl::ui::BOOL OnInitDialog() override;

private:
    std::string titleText_;
};

class CDlgConnect final : public tsl::ui::CDialog {
public:
    explicit CDlgConnect(tsl::ui::CWnd* parent = nullptr);
    tsl::ui::BOOL OnInitDialog() override;
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;

    std::string routerName, routerObjId, serverName;
    int serverPort = 0;
    std::string user, password;
    std::string routerLabel, userLabel, passwordLabel, okText, title;
    std::string helpPath;
    RouterPicker pick;
};

class CDlgPref final : public tsl::ui::CDialog {
public:
    explicit CDlgPref(tsl::ui::CWnd* parent = nullptr);
    tsl::ui::BOOL OnInitDialog() override;
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;

    std::string user, password, serverName;
    int serverPort = 0;
    int eventPort = 0;
    std::string routerObjId, routerName;
    std::string helpPath;
    RouterPicker pick;

private:
    tsl::ui::CFont captionFont_;
};

// The job properties dialog on template 140, which the program's resources do not hold: it
// cannot be opened (DoModal answers -1, as the platform does for a missing template). Its
// one text is exchanged with control 1000.
class CJobPrefsDlg final : public tsl::ui::CDialog {
public:
    static constexpr tsl::ui::UINT kTemplate = 140;
    static constexpr int kJobNameControl = 1000;
    explicit CJobPrefsDlg(tsl::ui::CWnd* parent = nullptr);
    void DoDataExchange(tsl::ui::CDataExchange* dx) override;

    std::string jobName;
};

} // namespace admin
