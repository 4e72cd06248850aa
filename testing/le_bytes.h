// Little-endian bytes written field by field, for tests that build a binary layout (dialog
// templates, resource records) from its description rather than from the code under test.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace tsltest {

struct LeBytes {
    std::vector<std::uint8_t> b;

    LeBytes& by(unsigned v)
    {
        b.push_back(std::uint8_t(v));
        return *this;
    }
    LeBytes& w(unsigned v) { return by(v).by(v >> 8); }
    LeBytes& d(unsigned v) { return w(v & 0xFFFF).w(v >> 16); }
    // A UTF-16 text and its terminating zero.
    LeBytes& s(std::u16string_view text)
    {
        for (char16_t c : text)
            w(c);
        return w(0);
    }
    // An ordinal in place of a text.
    LeBytes& ord(unsigned v) { return w(0xFFFF).w(v); }
    // Zeros up to the next four-byte boundary.
    LeBytes& align()
    {
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
};

} // namespace tsltest
