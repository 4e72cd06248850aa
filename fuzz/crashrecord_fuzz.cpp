// The crash helper's reader of fault records, and the service socket's reply reader: neither
// may crash or loop on any input.
#include "platform/crash_record.h"
#include "platform/service_channel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto rec = tsl::crashrec::ParseRecord(text)) {
        (void)rec->Get("entry");
        for (const auto& f : rec->frames)
            (void)tsl::crashrec::XmlEscape(f);
    }
    (void)tsl::svc::ParseReply(text);
    return 0;
}
