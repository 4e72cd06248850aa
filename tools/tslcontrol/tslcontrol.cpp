// tslcontrol: the control-panel host. Loads an applet library and talks to its CPlApplet as
// the control panel does.
//
//   tslcontrol [--list] [--] <file.cpl> [applet number]
//   tslcontrol --help
//
// Sends CPL_INIT, asks for the number of applets, CPL_INQUIRE for each; with --list prints
// "<number>\t<name>\t<information>" per applet and stops; otherwise double-clicks the applet
// (0 by default) and ends with CPL_STOP and CPL_EXIT. Exit codes: 0 done (and --help), 1 the
// applet refused or failed, 2 bad arguments, a library that cannot be loaded, or no display
// to show the applet on.
#include "platform/uibase/cpl.h"
#include "platform/uibase/resources.h"
#include "platform/ui/core/wnd.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

using namespace tsl::ui;

namespace {

constexpr const char* kUsage =
    "usage: tslcontrol [--list] [--] <file.cpl> [applet number]\n"
    "       tslcontrol --help\n"
    "Loads a control-panel applet library and opens applet <number> (0 by default) as the\n"
    "control panel does, on the display that DISPLAY names (QT_QPA_PLATFORM=offscreen: none,\n"
    "for UI scripts).\n"
    "  --list     print \"<number>\\t<name>\\t<information>\" for each applet and open none\n"
    "  --help     this text (also -h)\n"
    "  --         the next argument is the file, even when it begins with \"-\"\n"
    "Exit codes: 0 done, 1 the applet refused to start or failed, 2 a wrong command line,\n"
    "a file that is no applet library, or no display.\n";

int Usage(const char* why)
{
    std::fprintf(stderr, "tslcontrol: %s\n%s", why, kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool list = false;
    bool options = true; // until "--"
    std::string file;
    long number = 0;
    bool haveNumber = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--list") {
            list = true;
        } else if (options && (arg == "--help" || arg == "-h" || arg == "-?")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (file.empty()) {
            file = arg;
        } else if (!haveNumber) {
            char* end = nullptr;
            number = std::strtol(arg.c_str(), &end, 10);
            if (arg.empty() || *end || number < 0)
                return Usage("the applet number must be a number");
            haveNumber = true;
        } else {
            return Usage(("unexpected argument " + arg).c_str());
        }
    }
    if (file.empty())
        return Usage("no applet file given");

    PrepareQtEnvironment();
    if (list && !HaveDisplay()) {
        // A listing shows no window: it needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else if (!RequireDisplay("tslcontrol")) {
        return 2;
    }
    QApplication app(argc, argv);

    void* library = dlopen(std::filesystem::absolute(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "tslcontrol: cannot load %s: %s\n", file.c_str(), dlerror());
        return 2;
    }
    auto applet = reinterpret_cast<APPLET_PROC>(dlsym(library, "CPlApplet"));
    if (!applet) {
        std::fprintf(stderr, "tslcontrol: %s exports no CPlApplet\n", file.c_str());
        dlclose(library);
        return 2;
    }
    HWND parent = nullptr;
    if (!applet(parent, CPL_INIT, 0, 0)) {
        std::fprintf(stderr, "tslcontrol: %s refused to start (CPL_INIT)\n", file.c_str());
        dlclose(library);
        return 1;
    }
    long count = applet(parent, CPL_GETCOUNT, 0, 0);
    HINSTANCE module = GetResourceModule(std::filesystem::path(file).filename().c_str());
    int rc = 0;
    std::vector<CPLINFO> infos(std::size_t(count > 0 ? count : 0));
    for (long i = 0; i < count; ++i) {
        applet(parent, CPL_INQUIRE, LPARAM(i), reinterpret_cast<LPARAM>(&infos[std::size_t(i)]));
        if (list)
            std::printf("%ld\t%s\t%s\n", i, LoadStringNarrow(module, UINT(infos[std::size_t(i)].idName)).c_str(),
                        LoadStringNarrow(module, UINT(infos[std::size_t(i)].idInfo)).c_str());
    }
    if (!list) {
        if (number >= count) {
            std::fprintf(stderr, "tslcontrol: %s has %ld applet(s), no number %ld\n", file.c_str(), count, number);
            rc = 2;
        } else {
            const CPLINFO& info = infos[std::size_t(number)];
            if (applet(parent, CPL_DBLCLK, LPARAM(number), info.lData) != 0)
                rc = 1;
            applet(parent, CPL_STOP, LPARAM(number), info.lData);
        }
    }
    applet(parent, CPL_EXIT, 0, 0);
    std::fflush(stdout);
    // The applet's objects live in the library; the process ends without unloading it under
    // windows that may still refer to it.
    std::_Exit(rc);
}
