// RFC 1321 MD5, the digest under the document signature.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZEL {

class MD5Helper {
public:
    MD5Helper() { Init(); }

    void Init();
    // The RFC 1321 compression function over one 64-byte block.
    void Transform(uint32_t state[4], const unsigned char block[64]);
    // Words to bytes and back, least significant byte first; `len` counts bytes.
    static void Encode(unsigned char* out, const uint32_t* in, size_t len);
    static void Decode(uint32_t* out, const unsigned char* in, size_t len);
    static void Copy(unsigned char* dst, const unsigned char* src, size_t len);
    void Clear();

    uint32_t state[4];
    uint32_t count[2]; // bits, low word first
    unsigned char buffer[64];
};

class CMD5 {
public:
    CMD5() = default;
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;

    void Update(const void* data, size_t len);
    // Writes the 16 digest bytes and clears the state.
    void Final(unsigned char digest[16]);

private:
    MD5Helper md5_;
};

} // namespace ZEL
