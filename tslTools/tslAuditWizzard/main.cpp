// tslAudit: the audit assistant. Started as "tslAudit <x> /USR <y>".
#include "tslTools/tslAuditWizzard/ui/AuditApp.h"

#include "platform/ui/core/wnd.h"
#include "tslTools/tslAuditWizzard/core/ConsistencyCheck.h"

#include <cstdio>

namespace {

// The run inside the application object: InitInstance does it all, Run only gives its code.
class CAuditApp : public tsl::ui::CWinApp {
public:
    explicit CAuditApp(std::vector<std::string> arguments) : CWinApp("tslAudit"), arguments_(std::move(arguments)) {}
    tsl::ui::BOOL InitInstance() override
    {
        code_ = audit::RunAudit(arguments_, run_);
        return tsl::ui::TRUE;
    }
    int Run() override { return code_; }

private:
    std::vector<std::string> arguments_;
    audit::AuditRun run_;
    int code_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // A wrong command line ends before any window system is asked for.
    if (!audit::CheckCommandLine(arguments)) {
        std::fprintf(stderr, "tslAudit: wrong command line; usage: tslAudit <x> /USR <y>\n");
        return 255;
    }
    // A check still running when the assistant is ended goes with it.
    audit::EndChecksOnTermination();
    // The arguments are the caller's, not the window system's: only the program's name
    // reaches the application object.
    char* name[] = {argv[0], nullptr};
    CAuditApp app(std::move(arguments));
    return app.Main(1, name);
}
