// SNMPv1 Trap-PDU decoding (RFC 1157 messages in BER) with the receiver's own limits: short
// lengths only, no high tag numbers, 32-bit integers, bounded strings and identifiers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace proxy::snmp {

// Value kinds of a stored variable binding.
enum TrapValueKind : std::int32_t {
    kNone = 0,
    kInteger = 1,
    kUnsigned = 2,
    kTimeTicks = 3,
    kCounter64 = 4,
    kText = 5,
    kAddress = 6,
    kNull = 7,
};

// One stored value: a number (host order), four address bytes, or a zero-terminated text.
// The slot is always zero-terminated at its last byte.
struct TrapValue {
    static constexpr std::size_t kSlot = 512;
    std::int32_t kind = kNone;
    unsigned char bytes[kSlot] = {};

    void Clear();
    // The first four bytes as stored (an address in network order).
    void FourBytes(unsigned char out[4]) const;
    // The first four bytes as a signed 32-bit number.
    std::int32_t AsInt32() const;
    // The value as a person reads it: the text, the number in decimal, the dotted address,
    // "NULL", or "" when nothing is stored.
    std::string Text() const;
};

struct TrapRecord {
    unsigned char agentAddress[4] = {}; // network byte order
    std::uint32_t timeStamp = 0;
    std::int32_t version = 0;
    std::int32_t genericTrap = 0;
    std::int32_t specificTrap = 0;
    TrapValue first;
    TrapValue second;

    // The agent address as a 32-bit number in host order.
    std::uint32_t AgentAddress() const;
};

// Limits of the receiver.
inline constexpr std::size_t kMaxCommunity = 256;
inline constexpr std::size_t kMaxText = 256;
inline constexpr std::size_t kMaxOpaque = 1024;
inline constexpr int kMaxSubIdentifiers = 128;

// Results of ParseTrapPdu below 0, by the step that failed.
enum ParseResult : int {
    kParsed = 0,
    kBadMessage = -1,
    kBadVersion = -2,
    kBadCommunity = -3,
    kBadPdu = -4,
    kBadEnterprise = -5,
    kBadAgent = -6,
    kBadTrapNumbers = -7,
    kBadTimeStamp = -8,
    kBadBindings = -9,
    kTrailingBytes = -10,
};

// 0 when the whole datagram decoded into `record`, a negative ParseResult otherwise. Both value
// kinds are cleared first; only the first two storable binding values are kept.
int ParseTrapPdu(const unsigned char* data, std::size_t length, TrapRecord& record);

// BER readers. Each takes the read position and the bytes left in the enclosing element and
// returns the position after what it read, lowering `left` by the bytes consumed; null on a
// failure (then `left` is unspecified). The element readers take the tag they expect.

// The length octets.
const unsigned char* ParseBerLength(const unsigned char* p, std::size_t& left, std::uint32_t& length);
// Tag and length; returns the position of the content, which fits in `left`.
const unsigned char* ParseBerHeader(const unsigned char* p, std::size_t& left, unsigned char& tag,
                                    std::uint32_t& length);
const unsigned char* ParseBerInteger(const unsigned char* p, std::size_t& left, unsigned char tag, std::int32_t& value);
const unsigned char* ParseBerUnsigned(const unsigned char* p, std::size_t& left, unsigned char tag,
                                      std::uint32_t& value);
const unsigned char* ParseBerUnsigned64(const unsigned char* p, std::size_t& left, unsigned char tag,
                                        std::uint64_t& value);
// Copies the content into out (at most `room` bytes, else a failure); `size` gets its length.
const unsigned char* ParseBerOctetString(const unsigned char* p, std::size_t& left, unsigned char tag,
                                         unsigned char* out, std::size_t room, std::size_t& size);
// The sub-identifiers into out (room entries; more is a failure); `count` gets their number.
const unsigned char* ParseBerObjectId(const unsigned char* p, std::size_t& left, std::uint32_t* out, int room,
                                      int& count);
const unsigned char* ParseBerNull(const unsigned char* p, std::size_t& left);

} // namespace proxy::snmp
