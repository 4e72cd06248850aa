// Bounded little-endian reading of binary resource data, shared by the resource parsers.
// Every read checks the remaining size; a failed read leaves the reader failed and yields 0.
#pragma once
#include "platform/uibase/uitypes.h"

#include <cstddef>
#include <string>

namespace tsl::ui::detail {

class ResReader {
public:
    ResReader(const BYTE* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool ok() const { return ok_; }
    size_t offset() const { return pos_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    const BYTE* here() const { return data_ + pos_; }
    // What failed first, for the caller's error text.
    const std::string& what() const { return what_; }

    BYTE Byte(const char* field);
    WORD Word(const char* field);
    DWORD Dword(const char* field);
    // A NUL-terminated UTF-16 text (surrogate pairs joined).
    std::wstring Text(const char* field);
    // 0: none; 0xFFFF and a 16-bit ordinal; otherwise a NUL-terminated UTF-16 text.
    // `ordinal` is set and `text` cleared for an ordinal; both empty for none.
    void TextOrOrdinal(const char* field, std::wstring& text, WORD& ordinal, bool& isOrdinal);
    bool Skip(size_t count, const char* field);
    // Moves to the next multiple of `unit` from the start of the data.
    bool Align(size_t unit, const char* field);
    bool Fail(const std::string& what);

private:
    bool Need(size_t count, const char* field);

    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
    std::string what_;
};

} // namespace tsl::ui::detail
