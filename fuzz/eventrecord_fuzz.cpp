// Event-log lines from arbitrary bytes: a record or a reason, and a record encodes back to
// a line that decodes to the same record.
#include "platform/eventlog.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (auto r = tsl::DecodeEventRecord(line, &why)) {
        auto again = tsl::DecodeEventRecord(tsl::EncodeEventRecord(*r));
        if (!again || again->strings != r->strings || again->eventId != r->eventId || again->data != r->data)
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
