// The application object, its message loop and the process set-up for Qt.
#include "platform/ui/core/wnd.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tsl::ui {

// ---------------------------------------------------------------------------------------
// Application

namespace {
// The one current application object: each constructor sets it, and the destructor clears it only
// while it still points at that object. AfxGetApp and AfxGetMainWnd read it.
CWinApp* g_app = nullptr;
}

// argc and argv are kept here because QApplication holds on to them for its whole life. The argv
// copy ends with a null pointer, as C's argv does.
struct CWinApp::QtApp {
    int argc = 0;
    std::vector<char*> argv;
    std::unique_ptr<QApplication> app;
};

// Qt reads this variable when the QApplication is made, so Main calls this just before creating
// it.
void PrepareQtEnvironment()
{
    // Sizes come from our DPI seam, never from Qt's scaling.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
}

namespace {
bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value && *value;
}
} // namespace

bool HaveDisplay()
{
    // QT_QPA_PLATFORM counts as a display, so a run with the offscreen platform passes the check.
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

bool RequireDisplay(const char* program)
{
    if (HaveDisplay())
        return true;
    // Windows nobody can see would wait for a user for ever: the program ends instead.
    std::fprintf(stderr,
                 "%s: no display: set DISPLAY (or WAYLAND_DISPLAY) to the display to show the windows on, "
                 "or QT_QPA_PLATFORM=offscreen to run without one (UI scripts, screenshots)\n",
                 program && *program ? program : "program");
    return false;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "")
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}
int CWinApp::ExitInstance()
{
    return 0;
}

int CWinApp::Run()
{
    // The loop's own exit code is dropped; the result is always ExitInstance's.
    QApplication::exec();
    return ExitInstance();
}

int CWinApp::Main(int argc, char** argv)
{
    if (argc > 0 && argv && argv[0]) {
        // The executable name is the text after the last '/', e.g. "/usr/bin/tool" gives "tool".
        // It becomes the application name when the constructor got a null or empty one.
        std::string exe = argv[0];
        const auto slash = exe.find_last_of('/');
        m_pszExeName = slash == std::string::npos ? exe : exe.substr(slash + 1);
        if (m_pszAppName.empty())
            m_pszAppName = m_pszExeName;
    }
    // When a QApplication already exists, the environment set-up and the display check are skipped
    // and that application is used.
    if (!qApp) {
        PrepareQtEnvironment();
        if (!RequireDisplay(m_pszExeName.c_str()))
            return kExitNoDisplay;
        m_qt = std::make_unique<QtApp>();
        m_qt->argc = argc;
        m_qt->argv.assign(argv, argv + argc);
        m_qt->argv.push_back(nullptr);
        m_qt->app = std::make_unique<QApplication>(m_qt->argc, m_qt->argv.data());
    }
    // A failing InitInstance skips the message loop, and Main returns ExitInstance's code.
    if (!InitInstance())
        return ExitInstance();
    return Run();
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

} // namespace tsl::ui
