// The audit assistant's reading of the consistency-check program's output, whatever the
// program prints: the verdict follows from the first line that begins with "ERROR" (and the
// time stamp in it), the kept tail is the end of the output. The input is that output; a real
// child process (cat) prints it into the check's pipe.
#include "fuzz/scratch_file.h"
#include "tslTools/tslAuditWizzard/core/ConsistencyCheck.h"
#include "tslTools/tslAuditWizzard/core/TrailReader.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Verdict = audit::CheckOutcome::Verdict;

// "dddd-dd-dd dd:dd:dd,dddZ": what a valid time stamp looks like at the least.
bool StampLayout(std::string_view s)
{
    static constexpr std::string_view kLayout = "dddd-dd-dd dd:dd:dd,dddZ";
    if (s.size() != kLayout.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (kLayout[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != kLayout[i])
            return false;
    return true;
}

std::optional<std::string_view> FirstErrorLine(std::string_view output)
{
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        if (line.starts_with("ERROR"))
            return line;
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzzfile::WriteScratch(output);
    const audit::CheckOutcome out =
        audit::RunConsistencyCheck("\"/bin/cat\" \"" + path + "\"", std::chrono::milliseconds(20000));

    const std::string_view tail = output.substr(output.size() - std::min(output.size(), audit::kCheckTailBytes));
    if (out.tail != tail)
        std::abort();
    const std::string unchecked(audit::kUncheckedTimeStamp);
    if (const auto line = FirstErrorLine(output)) {
        const std::string_view stamp =
            line->size() > audit::kErrorTimeStampOffset ? line->substr(audit::kErrorTimeStampOffset, 24) : "";
        if (out.verdict == Verdict::Inconsistent) {
            if (out.firstInconsistent != stamp || !StampLayout(stamp) || out.result != 0)
                std::abort();
        } else if (out.verdict != Verdict::BadTimeStamp || out.firstInconsistent != unchecked || out.result != 0) {
            std::abort();
        }
    } else if (output.empty()) {
        if (out.verdict != Verdict::NoOutput || out.firstInconsistent != unchecked || out.result != 0)
            std::abort();
    } else if (out.verdict != Verdict::Consistent || !out.firstInconsistent.empty() || out.result != 1) {
        std::abort();
    }
    return 0;
}
