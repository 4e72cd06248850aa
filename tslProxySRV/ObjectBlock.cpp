/*
 * Packs the proxy object block into its fixed 428-byte little-endian record and back, seals and
 * checks it with a seeded CRC-32, and moves it to and from the registry scrambled by a running
 * XOR. ToBytes feeds both Seal and IsSound, so a block is sealed after its last field change and
 * checked in the same packed form. LoadObjectBlock unscrambles into a buffer that FromBytes can
 * then read, and SaveObjectBlock scrambles a copy of what ToBytes produced; ObjectBlockSeed
 * supplies the scrambling seed on every load and save.
 */
#include "tslProxySRV/ObjectBlock.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace proxy {

namespace {

// The CRC field is the record's last four bytes (424 + 4 = 428), so Seal can cover everything
// before it as one prefix.
constexpr std::size_t kCrcOffset = 424;

const std::array<std::uint32_t, 256>& CrcTable()
{
    // Built once on first use; a function-local static is initialised thread-safely, so sessions
    // may compute CRCs concurrently.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Byte by byte, least significant first, so the layout is little-endian on any host and the
// record's unaligned offsets need no casts.
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Cuts the text to field - 1 bytes and zero-fills the rest, so the stored text always ends with a
// zero: a 12-character port in the 10-byte field keeps 9 characters.
void PutText(std::uint8_t* p, std::size_t field, const std::string& text)
{
    const std::size_t n = std::min(text.size(), field - 1);
    std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, field - n);
}

// Without a zero in the field, the whole field becomes the text, so a block with a full field is
// still read within its bounds.
std::string GetText(const std::uint8_t* p, std::size_t field)
{
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, field));
    return std::string(reinterpret_cast<const char*>(p), end ? std::size_t(end - p) : field);
}

} // namespace

std::array<std::uint8_t, kObjectBlockSize> ProxyObjectBlock::ToBytes() const
{
    std::array<std::uint8_t, kObjectBlockSize> b{};
    Put32(&b[0], static_cast<std::uint32_t>(size));
    b[4] = valid;
    Put32(&b[5], static_cast<std::uint32_t>(fetchTime));
    // The 64-bit time is stored as two halves, low at offset 5 and high at 9; FromBytes joins them
    // the same way.
    Put32(&b[9], static_cast<std::uint32_t>(static_cast<std::uint64_t>(fetchTime) >> 32));
    Put32(&b[13], static_cast<std::uint32_t>(greetingNumber));
    std::copy(reserved.begin(), reserved.end(), &b[17]);
    b[21] = scrambled;
    PutText(&b[22], 64, serverVersion);
    PutText(&b[86], 32, serverName);
    Put32(&b[118], dbLow);
    Put32(&b[122], dbHigh);
    PutText(&b[126], 10, port);
    PutText(&b[136], 256, ip);
    PutText(&b[392], 32, mac);
    // The stored crc is written unchanged, so ToBytes right after Seal gives exactly the bytes
    // whose full CRC is 0.
    Put32(&b[kCrcOffset], crc);
    return b;
}

ProxyObjectBlock ProxyObjectBlock::FromBytes(std::span<const std::uint8_t, kObjectBlockSize> b)
{
    ProxyObjectBlock o;
    o.size = static_cast<std::int32_t>(Get32(&b[0]));
    o.valid = b[4];
    o.fetchTime = static_cast<std::int64_t>(std::uint64_t(Get32(&b[5])) | std::uint64_t(Get32(&b[9])) << 32);
    o.greetingNumber = static_cast<std::int32_t>(Get32(&b[13]));
    std::copy(&b[17], &b[21], o.reserved.begin());
    o.scrambled = b[21];
    o.serverVersion = GetText(&b[22], 64);
    o.serverName = GetText(&b[86], 32);
    o.dbLow = Get32(&b[118]);
    o.dbHigh = Get32(&b[122]);
    o.port = GetText(&b[126], 10);
    o.ip = GetText(&b[136], 256);
    o.mac = GetText(&b[392], 32);
    o.crc = Get32(&b[kCrcOffset]);
    return o;
}

void ProxyObjectBlock::Seal(std::uint32_t seed)
{
    const auto bytes = ToBytes();
    // Only bytes 0 to 423 count, so the old crc value does not matter. Because this CRC is
    // inverted neither at start nor at end, writing its value little-endian after those bytes
    // makes the CRC over all 428 bytes 0, which is what IsSound tests.
    crc = ObjectBlockCrc(std::span(bytes.data(), kCrcOffset), seed);
}

bool ProxyObjectBlock::IsSound(std::uint32_t seed) const
{
    const auto bytes = ToBytes();
    // Any field changed after Seal, or a seed other than the sealing one, makes the CRC nonzero.
    return size == static_cast<std::int32_t>(kObjectBlockSize) && valid != 0 && ObjectBlockCrc(bytes, seed) == 0;
}

std::uint32_t ObjectBlockSeed()
{
    tsl::RegKey key;
    tsl::DWORD value = 0;
    if (key.Open(tsl::HKEY_LOCAL_MACHINE, kObjectSeedKey, tsl::KEY_QUERY_VALUE) == tsl::ERROR_SUCCESS &&
        key.GetDword(kObjectSeedValue, value) == tsl::ERROR_SUCCESS)
        return value;
    // A failure to open the key or to read the value gives the default, so a load and a save agree
    // as long as the registry value does not change between them.
    return kDefaultObjectBlockSeed;
}

std::uint32_t ObjectBlockCrc(std::span<const std::uint8_t> data, std::uint32_t start)
{
    const auto& table = CrcTable();
    std::uint32_t c = start;
    for (std::uint8_t byte : data)
        c = table[(c ^ byte) & 0xFFu] ^ (c >> 8);
    return c;
}

void ScrambleObjectBytes(std::span<std::uint8_t> data, std::uint32_t seed)
{
    std::uint32_t state = seed;
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(byte ^ (state & 0xFFu));
        // The state advances by the stored (scrambled) byte, which the unscrambler also sees. With
        // seed 0x101 and plain byte 0x41: stored 0x40, then state rotl(0x101, 2) + 0x40 = 0x444,
        // the same in both directions.
        state = std::rotl(state, 2) + byte;
    }
}

void UnscrambleObjectBytes(std::span<std::uint8_t> data, std::uint32_t seed)
{
    std::uint32_t state = seed;
    for (std::uint8_t& byte : data) {
        // The scrambled byte is kept before it is overwritten, because the next state must be
        // built from it and not from the plain byte.
        const std::uint8_t stored = byte;
        byte = static_cast<std::uint8_t>(stored ^ (state & 0xFFu));
        state = std::rotl(state, 2) + stored;
    }
}

tsl::LONG LoadObjectBlock(std::string_view keyPath, std::string_view valueName, std::span<std::uint8_t> buffer,
                          std::size_t* bytesRead)
{
    // Zeroed first so that every error return leaves a count of 0.
    if (bytesRead)
        *bytesRead = 0;
    tsl::RegKey key;
    if (tsl::LONG rc = key.Open(tsl::HKEY_LOCAL_MACHINE, keyPath, tsl::KEY_QUERY_VALUE))
        return rc;
    tsl::DWORD type = 0;
    std::vector<tsl::BYTE> data;
    if (tsl::LONG rc = key.Query(valueName, type, data))
        return rc;
    // A longer value is cut to the buffer. Since each state depends only on earlier bytes, the
    // kept prefix still unscrambles correctly. The length is not checked against the block size
    // here.
    const std::size_t n = std::min(data.size(), buffer.size());
    std::copy_n(data.begin(), n, buffer.begin());
    UnscrambleObjectBytes(buffer.first(n), ObjectBlockSeed());
    if (bytesRead)
        *bytesRead = n;
    return tsl::ERROR_SUCCESS;
}

tsl::LONG SaveObjectBlock(std::string_view keyPath, std::string_view valueName, std::span<const std::uint8_t> buffer)
{
    // Scrambling works on a copy because the caller's buffer is const.
    std::vector<std::uint8_t> copy(buffer.begin(), buffer.end());
    ScrambleObjectBytes(copy, ObjectBlockSeed());
    tsl::RegKey key;
    if (tsl::LONG rc = key.Create(tsl::HKEY_LOCAL_MACHINE, keyPath, tsl::KEY_SET_VALUE | tsl::KEY_QUERY_VALUE))
        return rc;
    return key.SetBinary(valueName, copy.data(), copy.size());
}

ProxyObjectBlock& ObjectBlock()
{
    // Allocated once and never freed, so no exit-time destructor can end it while another thread
    // still reads it.
    static auto* block = new ProxyObjectBlock();
    return *block;
}

} // namespace proxy
