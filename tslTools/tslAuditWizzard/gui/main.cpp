// tslAudit: the audit assistant. Started as "tslAudit <x> /USR <y>".
#include "AuditApp.h"

#include "platform/ui/wnd.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A wrong command line ends before any window system is asked for.
    if (!audit::CheckCommandLine(arguments)) {
        std::fprintf(stderr, "tslAudit: wrong command line; usage: tslAudit <x> /USR <y>\n");
        return 255;
    }
    tsl::ui::PrepareQtEnvironment();
    QApplication app(argc, argv);
    auditgui::AuditRun run;
    return auditgui::RunAudit(arguments, run);
}
