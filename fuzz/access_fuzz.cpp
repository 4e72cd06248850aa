// Feeds arbitrary bytes to the byte-level parsers of the line protocol: the greeting parser of
// every build, the file-transfer header scan and the line splitter. The first byte picks the
// parser's parameters, the rest is the peer's text.
#include "tslCommon/tslAccess/tslProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    for (auto form :
         {tslAccess::GreetingForm::Tokens, tslAccess::GreetingForm::AdminScan, tslAccess::GreetingForm::ConsoleScan}) {
        tslAccess::GreetingInfo info;
        tslAccess::GreetingError error;
        const int rc = tslAccess::ParseGreeting(text.substr(0, 511), form, info, error);
        if (rc != 0 && error.text.empty())
            __builtin_trap();
    }

    const tslAccess::TransferHeader header = tslAccess::ParseTransferHeader(text.substr(0, 255));
    if (header.flags.size() > tslAccess::kMaxFlags)
        __builtin_trap();

    std::vector<std::string> slots(selector & 0x0F);
    const int filled = ZEL::SplitResponse(text, slots, selector >> 4);
    if (filled < 0 || static_cast<std::size_t>(filled) > slots.size())
        __builtin_trap();

    const std::string letters = tslAccess::EncodeLetters(text, selector * 0x01010101u, selector, 80);
    if (letters.size() > 78 || tslAccess::DecodeLetters(letters, selector * 0x01010101u, selector) !=
                                   std::string(text.substr(0, letters.size() / 2)))
        __builtin_trap();
    return 0;
}
