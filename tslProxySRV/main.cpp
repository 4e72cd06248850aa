// tslProxy: the proxy service's entry point.
#include "platform/crashreport.h"
#include "platform/lasterror.h"
#include "tslCommon/CrashReport.h"
#include "tslCommon/Locale.h"
#include "tslCommon/ProcessUtils.h"
#include "tslProxySRV/CtslService.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace proxy;
using namespace ZEL;

int main(int argc, char** argv)
{
    // SIGHUP reopens the main and the statistics log (logrotate), never ends the service:
    // taken on a thread of its own, set up before any other thread starts.
    CLogger::ReopenOnHangup();
    const tsl::INT_PTR crashLog = SetupCrashReport(CrashReportProgram::Proxy);
    if (crashLog != -1)
        tsl::BT_AppLogEntry(crashLog, 4, "Entering main function");
    InitLocale(std::string(kProxyParametersKey) + "\\locale");

    SetProgramPath(CNTService::ProgramPath());

    VersionInfo info;
    ProgramIdentity& me = Program();
    if (GetVersionInfo(ProgramFullPath(), info) != 0) {
        GetNamedEventLog(L"tslProxy").ReportWarning(EVMSG_INFO, L"%s", std::wstring(L"Can't read version information"));
        me.name = "tslProxy";
    } else {
        me.name = info.InternalName[0] ? info.InternalName : "tslProxy";
        for (int i = 0; i < 4; ++i)
            me.version[i] = info.FileVersion[i];
    }

    if (crashLog != -1)
        tsl::BT_AppLogEntry(crashLog, 4, "Create service object");
    auto* service = new CtslService();
    bool wrongCommandLine = false;
    if (!service->ParseStandardArgs(argc, argv)) {
        if (crashLog != -1)
            tsl::BT_AppLogEntry(crashLog, 4, "Start service");
        // From a shell, without an option it knows, there is no service manager to serve.
        if (!service->StartService() && tsl::GetLastError() == tsl::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            if (argc >= 2)
                std::fprintf(stderr, "%s: unknown option '%s'\n", service->m_szServiceName, argv[1]);
            service->PrintUsage();
            wrongCommandLine = true;
        }
    }
    // No xmlCleanupParser: detached sessions may still be parsing, and the process ends below.
    // A command line that ran nothing ends as the tools' usage errors do.
    const int code = wrongCommandLine ? 2 : service->ProcessExitCode();
    if (crashLog != -1) {
        tsl::BT_AppLogEntry(crashLog, 4, "Leaving main function");
        tsl::BT_CloseLogFile(crashLog);
    }
    delete service;
    // Client sessions may still be ending on their own threads: leave without running the
    // destructors of anything they could touch.
    std::fflush(nullptr);
    ::_exit(code);
}
