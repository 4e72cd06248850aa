/*
 * Computes MD5 digests through ZEL::CMD5 and compares them as lowercase hex text with known
 * values. The Md5 helper feeds the input to Update in fixed-size pieces and then calls Final once,
 * so each case also checks that the result does not depend on how the input was split. A second
 * test covers input lengths near the 64-byte block size, where the padding and the bit length
 * either fit into the last data block or need one more.
 */
#include "tslCommon/CMD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Formats each of the 16 digest bytes as two lowercase hex digits, which gives the 32-character
// form used in the expected values.
std::string Hex(const unsigned char d[16])
{
    std::string s;
    char buf[3];
    for (int i = 0; i < 16; ++i) {
        // buf holds two digits and the terminating zero, so sizeof buf is exactly enough for
        // "%02x" on a byte.
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        s += buf;
    }
    return s;
}

// The last piece may be shorter than chunk: 80 characters in pieces of 7 are 11 calls of 7 bytes
// and one of 3. For empty text the loop never runs, so Final alone must give the digest of no
// data.
std::string Md5(const std::string& text, size_t chunk)
{
    ZEL::CMD5 md5;
    for (size_t i = 0; i < text.size(); i += chunk)
        md5.Update(text.data() + i, std::min(chunk, text.size() - i));
    unsigned char d[16];
    md5.Final(d);
    return Hex(d);
}

} // namespace

// The test suite of RFC 1321, appendix A.5, fed whole and in odd pieces.
TEST(CMD5, Rfc1321Suite)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Chunk sizes 1, 7, 64 and 1000 cover byte-by-byte input, pieces that cross block borders,
    // whole blocks, and the whole text in one call.
    for (const auto& [text, digest] : cases) {
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1000)})
            EXPECT_EQ(Md5(text, chunk), digest) << '"' << text << "\" in pieces of " << chunk;
    }
}

TEST(CMD5, BlockBoundaries)
{
    // 55, 56 and 64 bytes put the length into the same or the next block.
    EXPECT_EQ(Md5(std::string(55, 'a'), 1000), "ef1772b6dff9a122358552954ad0df65");
    // 55 bytes plus the 0x80 pad byte plus 8 length bytes fill exactly one 64-byte block. At 56
    // bytes the length needs a second block.
    EXPECT_EQ(Md5(std::string(56, 'a'), 1000), "3b0c8ac703f828b04c6c197006d17218");
    // A full 64-byte block of data leaves all the padding to a block of its own.
    EXPECT_EQ(Md5(std::string(64, 'a'), 1000), "014842d480b571495a4a0363793f7367");
}
