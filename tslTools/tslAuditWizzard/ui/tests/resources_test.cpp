// The audit assistant's compiled dialogs: within one dialog a control id names one control, so
// that the dialog's lookups by id find the control meant. The raw-mode check box and the
// consistency notice share their number across the two dialogs, which is sound.
#include "tslTools/tslAuditWizzard/res/resource.h"

#include "platform/ui/resources/resload.h"
#include "platform/uibase/resources.h"
#include "platform/uibase/restemplates.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace tsl::ui;

// The dialog's controls in template order, the IDC_STATIC ones left out.
std::vector<DialogItemTemplate> Controls(UINT dialog)
{
    std::vector<DialogItemTemplate> controls;
    const auto t = LoadDialogTemplate(GetResourceModule("tslAudit"), MAKEINTRESOURCE(dialog));
    EXPECT_TRUE(t.has_value()) << dialog;
    if (t)
        for (const DialogItemTemplate& item : t->items)
            if (item.ControlId() != -1)
                controls.push_back(item);
    return controls;
}

TEST(AuditResources, EachControlIdNamesOneControlOfItsDialog)
{
    for (UINT dialog : {UINT(IDD_WIZARD), UINT(IDD_RESULT)}) {
        const std::vector<DialogItemTemplate> controls = Controls(dialog);
        EXPECT_GE(controls.size(), 4u) << dialog;
        std::map<int, int> seen;
        for (const DialogItemTemplate& c : controls)
            ++seen[c.ControlId()];
        for (const auto& [id, count] : seen)
            EXPECT_EQ(count, 1) << "dialog " << dialog << ", control " << id;
    }
}

TEST(AuditResources, SharedNumberIsTheCheckBoxInTheWizardAndTheNoticeInTheResult)
{
    struct Case {
        UINT dialog;
        int id;
        WORD classAtom; // 0x80 button, 0x82 static
    } cases[] = {{IDD_WIZARD, IDC_RAW, 0x80}, {IDD_RESULT, IDC_NOTICE, 0x82}};
    for (const Case& c : cases) {
        int found = 0;
        for (const DialogItemTemplate& item : Controls(c.dialog))
            if (item.ControlId() == c.id) {
                ++found;
                EXPECT_EQ(item.classAtom, c.classAtom) << "dialog " << c.dialog;
            }
        EXPECT_EQ(found, 1) << "dialog " << c.dialog;
    }
}

} // namespace
