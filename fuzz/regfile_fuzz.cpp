// Registry text files come from operators and other machines: the parser must take any
// bytes without crashing, and what it accepts must be well formed.
#include "platform/regfile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<tsl::RegFileOp> ops;
    std::string error;
    bool ok = tsl::ParseRegText(text, ops, error);
    if (!ok && (error.empty() || !ops.empty()))
        std::abort(); // a refusal always says why and keeps nothing
    for (const tsl::RegFileOp& op : ops)
        if (op.kind == tsl::RegFileOp::DeleteKey && op.key.subKey.empty())
            std::abort(); // a root is never deleted
    tsl::RegPath path;
    tsl::ParseRegPath(text, path);
    return 0;
}
