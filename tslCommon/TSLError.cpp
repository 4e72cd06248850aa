#include "tslCommon/TSLError.h"

namespace ZEL {

namespace {

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

} // namespace

std::string CTSLError::Cut(std::string text)
{
    if (text.size() <= kMaxFormatted)
        return text;
    size_t end = kMaxFormatted;
    // When the cut falls inside a UTF-8 sequence, the whole sequence goes; other bytes
    // (Latin-1 texts) are cut where they stand.
    for (size_t p = end; p > 0 && end - p < 3;) {
        const auto b = static_cast<unsigned char>(text[--p]);
        if (IsContinuation(b))
            continue;
        if (b >= 0xC0) {
            const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            bool sequence = p + len <= text.size();
            for (size_t k = p + 1; sequence && k < p + len; ++k)
                sequence = IsContinuation(static_cast<unsigned char>(text[k]));
            if (sequence && p + len > end)
                end = p;
        }
        break;
    }
    text.resize(end);
    return text;
}

} // namespace ZEL
