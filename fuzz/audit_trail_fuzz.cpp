// The audit assistant's trail reader on a trail file as the central server (or anyone who can
// write to its folder) may have left it: every record it gives lies in the period, its fields
// keep their limits and ends, and the mark, once set, stays set.
// Input: one byte that picks the check's result and the period, then the file's bytes.
#include "fuzz/scratch_file.h"
#include "tslTools/tslAuditWizzard/core/TrailReader.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

bool HasControl(const std::string& text, bool blankToo)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || (blankToo && c == ' '))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    static const char* const kChecks[] = {"", audit::kUncheckedTimeStamp.data(), "2024-05-01 10:00:00,000Z",
                                          "2024-05-01 10:00:01,000Z"};
    static const char* const kPeriods[][2] = {{"0000-01-01 00:00:00,000Z", "9999-12-31 23:59:59,000Z"},
                                              {"2024-05-01 00:00:00,000Z", "2024-05-31 23:59:59,000Z"},
                                              {"2024-05-31 23:59:59,000Z", "2024-05-01 00:00:00,000Z"},
                                              {"", "\xff"}};
    audit::TrailQuery query;
    query.firstInconsistent = kChecks[mode & 3];
    query.markAllWhenUnchecked = (mode & 4) != 0;
    query.fromText = kPeriods[(mode >> 3) & 3][0];
    query.toText = kPeriods[(mode >> 3) & 3][1];

    const std::string path =
        fuzzfile::WriteScratch(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    // On the heap: the reader holds a 64 KB buffer.
    const auto owner = std::make_unique<audit::TrailReader>(query);
    audit::TrailReader& reader = *owner;
    if (!reader.Open(path))
        std::abort();
    const bool allMarked =
        query.markAllWhenUnchecked && !query.firstInconsistent.empty() && query.firstInconsistent[0] == '0';
    bool marked = false;
    std::size_t records = 0;
    audit::TrailRecord record;
    while (reader.Next(record)) {
        ++records;
        // Every record takes at least its time stamp, its block and one end: 49 characters,
        // each one byte at the least.
        if (records * 49 > size)
            std::abort();
        if (record.timeStamp.size() != audit::kTimeStampLength || record.timeStamp < query.fromText ||
            record.timeStamp > query.toText)
            std::abort();
        if (record.address.size() > audit::kMaxAddress || record.user.size() > audit::kMaxUser ||
            record.message.size() > audit::kMaxMessage)
            std::abort();
        if (HasControl(record.address, true) || HasControl(record.user, true) || HasControl(record.message, false))
            std::abort();
        if (record.address == query.keys.marker)
            std::abort(); // the checker's own records are never given
        if (marked && !record.marked)
            std::abort();
        // A record outside the period may have set the mark before this one.
        if ((allMarked || record.timeStamp == query.firstInconsistent) && !record.marked)
            std::abort();
        marked = record.marked;
        if (query.firstInconsistent.empty() && record.marked)
            std::abort(); // a consistent trail has no marks
    }
    return 0;
}
