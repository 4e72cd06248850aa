/*
 * Implements the administrator's application object. The constructor fills in environment defaults
 * and registers the three commands; InitInstance sets up crash logging and locale, reads the
 * version record into the title, loads the settings and has the document template build the
 * document and frame. Connecting runs through OnConnect, which calls ConnectRouter while the
 * mailbox is held; the document asks back through CreateDatabase, which builds a fresh name source
 * and cache for each connection. Preferences write to the settings and save them at once, while
 * RouterQuit ends the process.
 */
#include "tslRouterAdmin/ui/AdminApp.h"

#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterClient/OsVersion.h"
#include "tslRouterAdmin/ui/AdminHelp.h"
#include "tslRouterAdmin/ui/AdminRes.h"

#include "platform/crashreport.h"
#include "platform/net.h"
#include "platform/ui/framework/busywait.h"
#include "platform/ui/framework/dialog.h"
#include "platform/uibase/resources.h"
#include "platform/ui/framework/waitcursor.h"
#include "tslCommon/CrashReport.h"
#include "tslCommon/Locale.h"
#include "tslCommon/ProcessUtils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <unistd.h>

using namespace ZEL;

namespace admin {

using namespace tsl;
using namespace tsl::ui;
using namespace router;

namespace {

// String resource numbers passed to LoadText.
constexpr int kStrBanner = 113;
constexpr int kStrConnectTitle = 114;
constexpr int kStrConnectOk = 115;
constexpr int kStrRouterLabel = 116;
constexpr int kStrUserLabel = 117;
constexpr int kStrPasswordLabel = 118;
constexpr int kStrListLanguage = 124;

// The crash reporter's log is the program's only log.
class CrashLog final : public IRouterLog {
public:
    // The text is copied into a std::string because a string_view need not be null-terminated, and
    // the crash reporter takes a C string.
    void Write(int level, std::string_view text) override
    {
        BT_AppLogEntry(CrashLogHandle(), level, std::string(text).c_str());
    }
};

std::string ThisProgram()
{
    char buf[4096];
    // readlink does not terminate the buffer, so the length it returns builds the string; on
    // failure (-1) or an empty result the plain program name is used instead.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string("tslRouterAdmin");
}

std::uint16_t PortOf(int port)
{
    // Only 1..65535 pass through; anything else, such as 0, -1 or 70000, becomes 0.
    return port > 0 && port <= 65535 ? std::uint16_t(port) : 0;
}

// The server, router and login values of the connect and the preferences dialog, and the
// settings they come from, in the same order: assigning one tie to the other copies them.
template <class Dialog>
auto LoginFields(Dialog& d)
{
    // Both ties hold references in matching order, so assigning one to the other copies field by
    // field; the dialog's routerName pairs with the settings' routerObjName.
    return std::tie(d.serverName, d.serverPort, d.routerName, d.routerObjId, d.user, d.password);
}
auto LoginFields(AdminSettings& s)
{
    return std::tie(s.serverName, s.serverPort, s.routerObjName, s.routerObjId, s.user, s.password);
}

} // namespace

CtslRouterAdminApp::CtslRouterAdminApp(AdminEnvironment env) : CWinApp("tslRouterAdmin"), env_(std::move(env))
{
    if (env_.programPath.empty())
        env_.programPath = ThisProgram();
    if (!env_.exitProcess)
        env_.exitProcess = [](int code) {
            std::fflush(nullptr);
            std::_Exit(code);
        };
    log_ = std::make_unique<CrashLog>();
    // Menus, keys and the toolbar of the frame come from the program's resources.
    if (HINSTANCE module = GetResourceModule("tslRouterAdmin"))
        AfxSetResourceHandle(module);
    SetAdminProfile(&profile_);
    AddCommand(admin::kCmdConnect, [this] { OnConnect(); });
    // The Connect item is enabled only when a document exists and CanConnect agrees; OnConnect
    // repeats the check because the command can arrive without an update.
    AddUpdateCommandUI(admin::kCmdConnect, [this](CCmdUI* ui) {
        const CtslDoc* doc = Doc();
        ui->Enable(doc && CanConnect(settings_.serverName, *doc));
    });
    AddCommand(admin::kCmdPreferences, [this] { OnPreferences(); });
    AddCommand(admin::kCmdAbout, [this] { OnAbout(); });
}

CtslRouterAdminApp::~CtslRouterAdminApp()
{
    // The frame and its views go before the document and its router connection.
    template_.reset();
    // The profile is unregistered only after the template, and with it every user of the profile,
    // is gone.
    SetAdminProfile(nullptr);
}

BOOL CtslRouterAdminApp::InitInstance()
{
    // Crash reporting is set up before the first log write, because CrashLog writes to the crash
    // reporter's log handle.
    if (env_.setupCrashReport)
        SetupCrashReport(CrashReportProgram::Administrator);
    log_->Write(4, "Entering main() function");
    InitLocale("Software\\Zelvant Datentechnik\\tessaline\\tslRouterAdmin\\locale");

    VersionInfo info;
    std::string internalName = "tslRouterAdmin";
    if (GetVersionInfo(env_.programPath, info) == 0) {
        for (int i = 0; i < 4; ++i)
            version_[i] = info.FileVersion[i];
        if (info.InternalName[0])
            internalName = info.InternalName;
    }
    title_ = admin::TitleText(internalName, version_[0], version_[1], version_[2], version_[3]);
    log_->Write(4, title_);
    const OsFacts os = ReadLinuxOsFacts();
    if (IsWow64(os))
        log_->Write(4, "Running on WOW64");
    std::string osText;
    GetOsVersionText(os, osText);
    log_->Write(4, osText);

    CWinApp::InitInstance();
    // Ignoring SIGPIPE makes a write to a closed socket fail with an error instead of ending the
    // process.
    tsl::net::IgnoreSigpipe();

    SetRegistryKey(kAdminRegistryKey);
    LoadSettings();
    // The help file sits beside the program with the extension swapped, e.g.
    // /opt/tsl/tslRouterAdmin becomes /opt/tsl/tslRouterAdmin.chm.
    SetAppHelpPath(std::filesystem::path(env_.programPath).replace_extension(".chm").string());

    // The document factory receives the app as its IDocHost; the frame factory receives the shared
    // mailbox_.
    template_ = std::make_unique<CSingleDocTemplate>(
        UINT(admin::kMenuMain), [this] { return std::make_unique<CAdminDocument>(*this); },
        [this] { return std::make_unique<CMainFrame>(mailbox_); });
    if (!template_->OpenDocumentFile(nullptr)) {
        std::fprintf(stderr, "tslRouterAdmin: the main window could not be created\n");
        return FALSE;
    }
    // If the framework has not set a main window, the template's frame becomes it.
    if (!m_pMainWnd)
        m_pMainWnd = template_->GetFrame();
    m_pMainWnd->SetWindowText(title_);
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}

int CtslRouterAdminApp::ExitInstance()
{
    log_->Write(4, "Leaving main() function");
    BT_CloseLogFile(CrashLogHandle(), 1);
    return CWinApp::ExitInstance();
}

void CtslRouterAdminApp::LoadSettings()
{
    settings_ = LoadAdminSettings(profile_);
}

void CtslRouterAdminApp::SaveSettings()
{
    SaveAdminSettings(profile_, settings_);
}

CMainFrame* CtslRouterAdminApp::Frame() const
{
    return template_ ? dynamic_cast<CMainFrame*>(template_->GetFrame()) : nullptr;
}

CtslDoc* CtslRouterAdminApp::Doc() const
{
    // Null when there is no template or its document is not a CAdminDocument; otherwise the
    // CtslDoc held inside that document.
    auto* d = template_ ? dynamic_cast<CAdminDocument*>(template_->GetDocument()) : nullptr;
    return d ? &d->doc : nullptr;
}

std::unique_ptr<CtslDatabase> CtslRouterAdminApp::CreateDatabase()
{
    // The old connection is gone by now, so its display names may go with it.
    cache_.reset();
    // cache_ is built on *names_, so it is released before names_ is replaced and never refers to
    // a destroyed source.
    names_ = std::make_unique<CAccessNameSource>(settings_.serverName, PortOf(settings_.serverPort), env_.access);
    const std::string language = LoadText(kStrListLanguage);
    cache_ = std::make_unique<CNameCache>(*names_, NameCacheStyle::Administrator(language, log_.get()));
    auto options = RouterClientOptions::Administrator(version_[0], version_[1], version_[2], version_[3], language);
    options.timings = env_.timings;
    // The database keeps raw pointers to the log, the mailbox and the current name source and
    // cache, all owned by the app; the next CreateDatabase replaces the source and the cache.
    return std::make_unique<CtslDatabase>(options, log_.get(), &mailbox_, names_.get(), cache_.get());
}

void CtslRouterAdminApp::RouterQuit()
{
    // The router's QUIT and the reader's own one for the closed line end the run once.
    if (quitting_)
        return;
    quitting_ = true;
    CWnd* frame = Frame();
    // The box is modal, and the exit follows once it is dismissed; with the default exitProcess
    // the run ends here.
    tsl::ui::MessageBox(frame ? frame->GetSafeHwnd() : nullptr, LoadText(admin::kStrRouterQuit), LoadText(kStrBanner),
                        MB_OK | MB_ICONEXCLAMATION);
    env_.exitProcess(admin::kExitRouterQuit);
}

void CtslRouterAdminApp::OnConnect()
{
    CtslDoc* doc = Doc();
    if (!doc || !CanConnect(settings_.serverName, *doc))
        return;
    CDlgConnect dialog(Frame());
    dialog.title = LoadText(kStrConnectTitle);
    dialog.routerLabel = LoadText(kStrRouterLabel);
    dialog.userLabel = LoadText(kStrUserLabel);
    dialog.passwordLabel = LoadText(kStrPasswordLabel);
    dialog.okText = LoadText(kStrConnectOk);
    // The dialog starts from the saved login values; the picker may change the dialog's copies,
    // but the settings are left alone.
    LoginFields(dialog) = LoginFields(settings_);
    dialog.helpPath = AppHelpPath();
    if (dialog.DoModal() != IDOK)
        return;
    // The dialog's values serve this connection only; the settings keep theirs.
    const ConnectValues values{dialog.routerObjId, dialog.routerName, dialog.user, dialog.password};
    // The router's replies are awaited with the window alive: drawn, with its wait cursor,
    // its timers and posted messages served; the router's events wait for the whole listing.
    ConnectOutcome out;
    {
        // Hold is taken in the constructor and Release runs when the block ends, even if
        // ConnectRouter throws, so router events stay held only while connecting.
        struct HeldEvents {
            CRouterMailbox& mailbox;
            explicit HeldEvents(CRouterMailbox& m) : mailbox(m) { mailbox.Hold(); }
            ~HeldEvents() { mailbox.Release(); }
        } held(mailbox_);
        tsl::ui::CBusyWait busy;
        // ConnectRouter calls the callback while it waits for replies; each call lets busy.Serve
        // handle window work.
        out = ConnectRouter(*doc, settings_.serverName, PortOf(settings_.serverPort), values, env_.access,
                            [&busy] { busy.Serve(); });
    }
    // A positive message is the resource number of a failure text; 0 means connected, and the
    // frame title becomes server text plus the program title; a negative value changes nothing.
    if (out.message > 0) {
        ShowConnectFailure(out);
        return;
    }
    if (out.message == 0)
        if (CMainFrame* frame = Frame())
            frame->SetWindowText(ServerText(doc->GetTitle()) + " - " + title_);
}

void CtslRouterAdminApp::ShowConnectFailure(const ConnectOutcome& out)
{
    std::string text = LoadText(unsigned(out.message));
    // Only these two texts take arguments: the temp-file one gets file and error, the
    // connect-failed one gets error and step; any other text is shown as loaded.
    if (out.message == admin::kStrTempFile)
        text = tsl::Format(text, out.file, out.error);
    else if (out.message == admin::kStrConnectFailed)
        text = tsl::Format(text, out.error, out.step);
    CWnd* frame = Frame();
    tsl::ui::MessageBox(frame ? frame->GetSafeHwnd() : nullptr, text, LoadText(kStrBanner), MB_OK | MB_ICONEXCLAMATION);
}

void CtslRouterAdminApp::OnPreferences()
{
    CDlgPref dialog(Frame());
    LoginFields(dialog) = LoginFields(settings_);
    dialog.eventPort = settings_.eventPort;
    dialog.helpPath = AppHelpPath();
    if (dialog.DoModal() != IDOK)
        return;
    // The settings change only when OK is pressed, and they are saved at once, not at exit.
    LoginFields(settings_) = LoginFields(dialog);
    settings_.eventPort = dialog.eventPort;
    SaveSettings();
}

void CtslRouterAdminApp::OnAbout()
{
    CAboutDlg about(title_, Frame());
    about.DoModal();
}

} // namespace admin
