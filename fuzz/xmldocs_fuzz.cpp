// Object documents and item lists from bytes: every input ends in a document or a CTSLError.
#include "tslCommon/InstIO.h"
#include "tslCommon/ItemsIO.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace ZEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader and whether the signature is checked, so that the
    // structure readers behind the check are reached too.
    const uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (mode & 1) {
            CItemList list;
            CItemsIO io("", (mode & 2) != 0);
            io.ReadMemory(list, bytes, "$$items.xml");
            for (const CItemInfo* item = list.First(); item; item = list.Next()) {
                (void)item->GetName("de");
                (void)item->GetDescriptionW("fr");
            }
        } else {
            CInstance inst;
            CInstIO io("", (mode & 2) != 0);
            io.ReadMemory(inst, bytes, "doc.xml");
            (void)inst.GetProperty("IP");
            (void)inst.GetAdminValue("owner", "user");
        }
    } catch (const CTSLError&) {
    }
    return 0;
}
