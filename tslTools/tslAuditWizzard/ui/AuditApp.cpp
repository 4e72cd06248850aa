#include "AuditApp.h"

#include "WizardDlg.h"
#include "platform/locale.h"
#include "platform/ui/framework/dialog.h"
#include "platform/uibase/resources.h"
#include "platform/ui/framework/singleinstance.h"
#include "platform/ui/framework/waitcursor.h"
#include "tslCommon/CrashReport.h"
#include "tslTools/tslAuditWizzard/res/resource.h"

#include <cstdio>

namespace audit {

namespace {

constexpr tsl::WORD kSublangGerman = 0x01;

} // namespace

std::string Text(unsigned id)
{
    return tsl::ui::LoadStringNarrow(nullptr, id);
}

int ShowMessage(void* owner, const std::string& text, unsigned type)
{
    return tsl::ui::MessageBox(static_cast<tsl::ui::HWND>(owner), text, Text(IDS_CAPTION), type);
}

int RunAudit(const std::vector<std::string>& arguments, AuditRun& run)
{
    if (!audit::CheckCommandLine(arguments))
        return 255;
    tsl::ui::SingleInstance instance("tslAuditWizard");
    if (!instance.IsFirst()) {
        instance.ActivateFirst();
        return 0;
    }
    ZEL::SetupAuditCrashReport();
    // The assistant speaks German, whatever the locale: its windows, messages and the
    // layer's own dialogs.
    tsl::SetThreadUILanguage(tsl::MAKELANGID(tsl::LANG_GERMAN, kSublangGerman));
    run.settings = audit::LoadSettings();
    run.keys = tslaudit::CurrentTrailKeys();
    {
        tsl::ui::CWaitCursor wait;
        run.tree = audit::LoadObjectTree(run.settings.host, run.settings.serverPort, run.access);
    }
    CWizardDlg wizard(run);
    instance.OnActivate([&run, &wizard] {
        ++run.activations;
        std::fprintf(stderr, "tslAudit: a later start brought this window forward\n");
        if (wizard.m_hWnd) {
            wizard.ShowWindow(tsl::ui::SW_RESTORE);
            wizard.BringWindowToTop();
        }
    });
    wizard.DoModal();
    return 0;
}

} // namespace audit
