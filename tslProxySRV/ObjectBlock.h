// The offline copy of the proxy's own object and of the central server's greeting: a 428-byte
// record kept scrambled in the registry value "object" of the Parameters key, so that the
// proxy can start and greet clients while the central server is away.
#pragma once
#include "platform/registry.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace proxy {

inline constexpr std::size_t kObjectBlockSize = 428;
inline constexpr char kObjectValueName[] = "object";

// Where the key constant of the block can be replaced (same default when absent).
inline constexpr char kObjectSeedKey[] = "SOFTWARE\\Zelvant Datentechnik\\tessaline";
inline constexpr char kObjectSeedValue[] = "ObjectBlockSeed";
inline constexpr std::uint32_t kDefaultObjectBlockSeed = 0x6D2B79F5u;

struct ProxyObjectBlock {
    std::int32_t size = 0;
    std::uint8_t valid = 0;
    std::int64_t fetchTime = 0; // seconds since 1970
    std::int32_t greetingNumber = 0;
    std::array<std::uint8_t, 4> reserved{};
    std::uint8_t scrambled = 0;
    std::string serverVersion; // field of 64 bytes
    std::string serverName;    // 32
    std::uint32_t dbLow = 0;
    std::uint32_t dbHigh = 0;
    std::string port; // 10
    std::string ip;   // 256
    std::string mac;  // 32
    std::uint32_t crc = 0;

    void Clear() { *this = ProxyObjectBlock(); }
    std::uint64_t DatabaseTime() const { return (std::uint64_t(dbHigh) << 32) | dbLow; }
    void SetDatabaseTime(std::uint64_t t)
    {
        dbLow = static_cast<std::uint32_t>(t);
        dbHigh = static_cast<std::uint32_t>(t >> 32);
    }

    // The packed little-endian form; texts cut so that their zero still fits. The CRC field
    // is written as stored in `crc`.
    std::array<std::uint8_t, kObjectBlockSize> ToBytes() const;
    static ProxyObjectBlock FromBytes(std::span<const std::uint8_t, kObjectBlockSize> bytes);
    // Computes the CRC of bytes 0 to 423 into `crc`.
    void Seal(std::uint32_t seed);
    // Size 428, valid set and the CRC over all 428 bytes 0.
    bool IsSound(std::uint32_t seed) const;
};

// The block's key constant: the registry value when it is a REG_DWORD, else the default.
std::uint32_t ObjectBlockSeed();

// CRC-32 of the reflected polynomial 0xEDB88320 from `start`, neither start nor result inverted.
std::uint32_t ObjectBlockCrc(std::span<const std::uint8_t> data, std::uint32_t start);
// The registry form: stored = plain XOR (state & 0xFF), then state = rotl(state, 2) + stored.
void ScrambleObjectBytes(std::span<std::uint8_t> data, std::uint32_t seed);
void UnscrambleObjectBytes(std::span<std::uint8_t> data, std::uint32_t seed);

// Reads the value (at most buffer.size() bytes) and unscrambles what was read: 0 or the
// registry error. `bytesRead` receives the count.
tsl::LONG LoadObjectBlock(std::string_view keyPath, std::string_view valueName, std::span<std::uint8_t> buffer,
                          std::size_t* bytesRead = nullptr);
// Scrambles a copy and writes it as REG_BINARY (the key created when missing): 0 or the error.
tsl::LONG SaveObjectBlock(std::string_view keyPath, std::string_view valueName, std::span<const std::uint8_t> buffer);

// The process-wide block: written by Run before the workers start and after they ended, read
// by sessions. Never destroyed.
ProxyObjectBlock& ObjectBlock();

} // namespace proxy
