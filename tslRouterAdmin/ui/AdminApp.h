// The administrator's application object: start-up (crash log, locale, title text, the
// settings), the document template that builds the frame and its views, and the commands
// that lead to a router: preferences, connect and the about box.
#pragma once
#include "tslRouterClient/AccessNameSource.h"
#include "tslRouterAdmin/core/AdminConnect.h"
#include "tslRouterAdmin/core/AdminSettings.h"
#include "tslRouterClient/NameCache.h"
#include "tslRouterAdmin/ui/AdminDialogs.h"
#include "tslRouterAdmin/ui/AdminFrame.h"

#include "platform/ui/framework/docview.h"
#include "platform/ui/core/wnd.h"

#include <functional>
#include <memory>
#include <string>

namespace admin {

// What a run takes from outside; the program uses the defaults, tests their own.
struct AdminEnvironment {
    std::string programPath; // version record and help file; empty: this process's file
    ZEL::AccessOptions access = ZEL::AccessOptions::For(ZEL::AccessVariant::Admin);
    router::RouterTimings timings; // of the router connection
    bool setupCrashReport = true;
    // Ends the process at once (the router closed the connection); nothing is saved.
    std::function<void(int code)> exitProcess;
};

class CtslRouterAdminApp final : public tsl::ui::CWinApp, public IDocHost {
public:
    explicit CtslRouterAdminApp(AdminEnvironment env = {});
    ~CtslRouterAdminApp() override;

    tsl::ui::BOOL InitInstance() override;
    int ExitInstance() override;

    void LoadSettings();
    void SaveSettings();
    AdminSettings& Settings() { return settings_; }
    const std::string& TitleText() const { return title_; }

    CMainFrame* Frame() const;
    CtslDoc* Doc() const;

    // The three commands of the application.
    void OnConnect();
    void OnPreferences();
    void OnAbout();

    // IDocHost
    std::unique_ptr<router::CtslDatabase> CreateDatabase() override;
    void RouterQuit() override;

private:
    void ShowConnectFailure(const ConnectOutcome& out);

    AdminEnvironment env_;
    AdminSettings settings_;
    CRegistryProfile profile_;
    CRouterMailbox mailbox_;
    std::string title_;
    int version_[4] = {0, 0, 0, 0};
    bool quitting_ = false;
    std::unique_ptr<router::IRouterLog> log_;
    std::unique_ptr<router::CAccessNameSource> names_;
    std::unique_ptr<router::CNameCache> cache_;
    std::unique_ptr<tsl::ui::CSingleDocTemplate> template_;
};

} // namespace admin
