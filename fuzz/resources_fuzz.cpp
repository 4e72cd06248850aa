// Binary resources from arbitrary bytes: dialog templates, menus, accelerator tables, toolbars
// and image resources are refused or read, never beyond their bytes.
#include "platform/uibase/restemplates.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end is caught.
    std::vector<std::uint8_t> copy(data, data + size);
    const auto* p = copy.data();
    tsl::ui::ParseDialogTemplate(p, size);
    tsl::ui::ParseMenuTemplate(p, size);
    tsl::ui::ParseAcceleratorTable(p, size);
    tsl::ui::ParseToolbarTemplate(p, size);
    if (auto images = tsl::ui::ParseImageResource(p, size))
        for (const auto& img : *images)
            if (!img.bytes.empty() && (img.bytes.data() < p || img.bytes.data() + img.bytes.size() > p + size))
                __builtin_trap(); // a picture must lie inside the resource
    return 0;
}
