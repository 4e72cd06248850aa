// The audit assistant's run: start checks, settings, the object tree, the wizard.
#pragma once
#include "tslCommon/AuditTrailKeys.h"
#include "tslTools/tslAuditWizzard/core/AuditSettings.h"
#include "tslTools/tslAuditWizzard/core/ObjectTree.h"

#include <string>
#include <vector>

namespace audit {

// What one run holds; tests set the waits of the tree client.
struct AuditRun {
    audit::AuditSettings settings;
    audit::TreeLevel tree;
    tslaudit::TrailKeys keys;
    ZEL::AccessOptions access = audit::AuditAccessOptions();
    int activations = 0; // later starts that asked this one to come forward
};

// The program's arguments without its name. 255 (-1) for a wrong command line, else 0.
// Needs a QApplication.
int RunAudit(const std::vector<std::string>& arguments, AuditRun& run);

// Texts of the string table in the user-interface language.
std::string Text(unsigned id);
// A message box with the "tessaline" caption.
int ShowMessage(void* owner, const std::string& text, unsigned type);

} // namespace audit
