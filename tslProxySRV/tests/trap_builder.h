// A small BER writer for SNMPv1 trap datagrams (tests and the trap benchmark).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace traptest {

// BER length: values below 0x80 take one byte; longer lengths take 0x80 plus a count, followed by
// that many big-endian bytes, so 300 becomes 0x82 0x01 0x2C.
inline std::string Length(std::size_t n)
{
    if (n < 0x80)
        return std::string(1, static_cast<char>(n));
    std::string bytes;
    for (std::size_t v = n; v; v >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

inline std::string Tlv(unsigned char tag, const std::string& content)
{
    return std::string(1, static_cast<char>(tag)) + Length(content.size()) + content;
}

// Shortest big-endian two's-complement form: bytes are added until the rest is pure sign
// extension, so 128 gives 00 80 and -129 gives FF 7F.
inline std::string IntContent(std::int64_t v)
{
    std::string out;
    for (;;) {
        out.insert(out.begin(), static_cast<char>(v & 0xFF));
        const std::int64_t rest = v >> 8;
        const bool signBit = (out.front() & 0x80) != 0;
        if ((rest == 0 && !signBit) || (rest == -1 && signBit))
            break;
        v = rest;
    }
    return out;
}

inline std::string Int(std::int64_t v, unsigned char tag = 0x02)
{
    return Tlv(tag, IntContent(v));
}

// Base-128 with the high bit set on every byte but the last: 9999 gives 0xCE 0x0F.
inline std::string Base128(std::uint32_t v)
{
    std::string out(1, static_cast<char>(v & 0x7F));
    for (v >>= 7; v; v >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

inline std::string Oid(const std::vector<std::uint32_t>& ids)
{
    std::string c;
    if (ids.size() >= 2) {
        // The first two arcs share one value, 40 * first + second, so 1.3 becomes 43; fewer than
        // two arcs give an OID with empty content.
        c = Base128(ids[0] * 40 + ids[1]);
        for (std::size_t i = 2; i < ids.size(); ++i)
            c += Base128(ids[i]);
    }
    return Tlv(0x06, c);
}

inline std::string Bind(const std::string& value, const std::vector<std::uint32_t>& name = {1, 3, 6, 1, 4, 1, 9999, 1})
{
    return Tlv(0x30, Oid(name) + value);
}

// The defaults make a well-formed SNMPv1 trap, with PDU tag 0xA4, an IpAddress agent (0x40) and a
// TimeTicks time (0x43). Each part is a field so a single one can be replaced with bad bytes.
struct TrapParts {
    std::string version = Int(0);
    std::string community = Tlv(0x04, "public");
    unsigned char pduTag = 0xA4;
    std::string enterprise = Oid({1, 3, 6, 1, 4, 1, 9999});
    std::string agent = Tlv(0x40, std::string("\x7f\x00\x00\x02", 4));
    std::string generic = Int(6);
    std::string specific = Int(4);
    std::string time = Int(1234, 0x43);
    std::string bindings = Bind(Int(17)) + Bind(Tlv(0x04, "A"));
    std::string trailer; // bytes after the message
};

inline std::string Trap(const TrapParts& t)
{
    const std::string pdu =
        Tlv(t.pduTag, t.enterprise + t.agent + t.generic + t.specific + t.time + Tlv(0x30, t.bindings));
    return Tlv(0x30, t.version + t.community + pdu) + t.trailer;
}

} // namespace traptest
