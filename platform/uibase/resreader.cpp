/*
 * Reads little-endian values from a byte range, keeping a position and a sticky ok flag: every
 * read first calls Need, and after any failure all later reads return 0 or empty without moving.
 * Only the first failure's message is kept.
 */
#include "platform/uibase/resreader.h"

#include "platform/text.h"

namespace tsl::ui::detail {

bool ResReader::Fail(const std::string& what)
{
    // Later failures leave the first message; returning false lets callers write `return
    // r.Fail(...)`.
    if (ok_) {
        ok_ = false;
        what_ = what;
    }
    return false;
}

bool ResReader::Need(size_t count, const char* field)
{
    if (!ok_)
        return false;
    // Written as size_ - pos_ so that pos_ + count cannot overflow; pos_ never passes size_.
    if (size_ - pos_ < count)
        return Fail(std::string("data ends inside ") + field + " at byte " + std::to_string(pos_));
    return true;
}

BYTE ResReader::Byte(const char* field)
{
    if (!Need(1, field))
        return 0;
    return data_[pos_++];
}

WORD ResReader::Word(const char* field)
{
    if (!Need(2, field))
        return 0;
    WORD v = WORD(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

DWORD ResReader::Dword(const char* field)
{
    if (!Need(4, field))
        return 0;
    DWORD v = DWORD(data_[pos_]) | (DWORD(data_[pos_ + 1]) << 8) | (DWORD(data_[pos_ + 2]) << 16) |
              (DWORD(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
}

std::wstring ResReader::Text(const char* field)
{
    std::u16string units;
    for (;;) {
        WORD c = Word(field);
        if (!ok_)
            return {};
        if (c == 0)
            break;
        units.push_back(char16_t(c));
    }
    return FromUtf16(units);
}

void ResReader::TextOrOrdinal(const char* field, std::wstring& text, WORD& ordinal, bool& isOrdinal)
{
    text.clear();
    ordinal = 0;
    isOrdinal = false;
    if (!Need(2, field))
        return;
    // Peeks at the first unit without consuming it; a leading 0 is then read by Text as an empty
    // text.
    WORD first = WORD(data_[pos_] | (data_[pos_ + 1] << 8));
    if (first == 0xFFFF) {
        pos_ += 2;
        ordinal = Word(field);
        // Counts as an ordinal only if the ordinal word itself was present.
        isOrdinal = ok_;
        return;
    }
    text = Text(field);
}

bool ResReader::Skip(size_t count, const char* field)
{
    if (!Need(count, field))
        return false;
    pos_ += count;
    return true;
}

bool ResReader::Align(size_t unit, const char* field)
{
    // Example: at offset 6 with unit 4 the pad is 2; at offset 8 it is 0.
    size_t pad = (unit - pos_ % unit) % unit;
    if (pad == 0 || !ok_)
        return ok_;
    // Padding missing at the very end is harmless: nothing follows it.
    if (size_ - pos_ < pad) {
        pos_ = size_;
        return true;
    }
    return Skip(pad, field);
}

} // namespace tsl::ui::detail
