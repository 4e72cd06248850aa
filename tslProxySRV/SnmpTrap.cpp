/*
 * Decodes SNMPv1 trap messages from BER bytes. Each Parse function takes a cursor and a count of
 * bytes left. It returns the cursor past what it read, or null on malformed input, and lowers left
 * by what it consumed, so calls chain with one null check each. ParseTrapPdu walks the message
 * envelope, the trap PDU's fixed fields and the variable bindings. It keeps at most the first two
 * binding values of storable kinds in the record's first and second slots, and TrapValue turns a
 * slot back into text by its kind.
 */
#include "tslProxySRV/SnmpTrap.h"

#include "platform/format.h"

#include <cstring>
#include <type_traits>

namespace proxy::snmp {

namespace {

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagBitString = 0x03;
constexpr unsigned char kTagOctetString = 0x04;
constexpr unsigned char kTagNull = 0x05;
constexpr unsigned char kTagObjectId = 0x06;
constexpr unsigned char kTagSequence = 0x30;
constexpr unsigned char kTagIpAddress = 0x40;
constexpr unsigned char kTagCounter = 0x41;
constexpr unsigned char kTagGauge = 0x42;
constexpr unsigned char kTagTimeTicks = 0x43;
constexpr unsigned char kTagOpaque = 0x44;
constexpr unsigned char kTagNsap = 0x45;
constexpr unsigned char kTagCounter64 = 0x46;
constexpr unsigned char kTagTrapPdu = 0xA4;

// Header with the expected tag; `content` gets the content length.
const unsigned char* Expect(const unsigned char* p, std::size_t& left, unsigned char tag, std::uint32_t& content)
{
    unsigned char found = 0;
    p = ParseBerHeader(p, left, found, content);
    return p && found == tag ? p : nullptr;
}

// Two's complement content of at most `maxBytes` bytes (`maxBytes` + 1 with a leading zero
// when `unsignedForm`); the sign comes from the first content byte.
template <class T>
const unsigned char* ReadNumber(const unsigned char* p, std::size_t& left, unsigned char tag, std::size_t maxBytes,
                                bool unsignedForm, T& value)
{
    std::uint32_t n = 0;
    p = Expect(p, left, tag, n);
    if (!p || n == 0)
        return nullptr;
    // Example with maxBytes 4: 00 FF FF FF FF is accepted in unsigned form as 4294967295, while
    // five bytes that start with a nonzero byte are refused.
    if (n > maxBytes && !(unsignedForm && n == maxBytes + 1 && p[0] == 0))
        return nullptr;
    using U = std::make_unsigned_t<T>;
    // Starting from all ones when the first byte has its top bit set sign-extends the value, so
    // the single byte FF reads as -1 for int32_t.
    U v = (p[0] & 0x80) ? ~U(0) : U(0);
    for (std::uint32_t i = 0; i < n; ++i)
        v = static_cast<U>((v << 8) | p[i]);
    value = static_cast<T>(v);
    left -= n;
    return p + n;
}

} // namespace

void TrapValue::Clear()
{
    kind = kNone;
    // Zeroing the bytes leaves a shorter text value followed by zeros.
    std::memset(bytes, 0, sizeof bytes);
}

void TrapValue::FourBytes(unsigned char out[4]) const
{
    std::memcpy(out, bytes, 4);
}

std::int32_t TrapValue::AsInt32() const
{
    std::int32_t v = 0;
    // Reads the first four bytes in host order, the way StoreNumber copied the value in.
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

std::string TrapValue::Text() const
{
    switch (kind) {
    case kInteger: return tsl::Format("%d", AsInt32());
    case kUnsigned:
    case kTimeTicks: {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return tsl::Format("%u", v);
    }
    case kCounter64: {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes, sizeof v);
        return tsl::Format("%I64u", v);
    }
    case kAddress: return tsl::Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    case kText:
    case kNull:
        // strnlen stops after kSlot - 1 bytes, so a text that fills the slot is cut instead of
        // read past its end.
        return std::string(reinterpret_cast<const char*>(bytes),
                           strnlen(reinterpret_cast<const char*>(bytes), kSlot - 1));
    default: return std::string();
    }
}

std::uint32_t TrapRecord::AgentAddress() const
{
    // agentAddress[0] becomes the high byte, which gives the host-order value that CLogSNMP prints
    // as the sender.
    return (std::uint32_t(agentAddress[0]) << 24) | (std::uint32_t(agentAddress[1]) << 16) |
           (std::uint32_t(agentAddress[2]) << 8) | agentAddress[3];
}

const unsigned char* ParseBerLength(const unsigned char* p, std::size_t& left, std::uint32_t& length)
{
    if (left < 1)
        return nullptr;
    const unsigned char first = *p++;
    --left;
    // Short form: a first byte below 0x80 is the length itself, so 0x05 means 5.
    if (first < 0x80) {
        length = first;
        return p;
    }
    // Long form: the low seven bits count the length bytes that follow, so 82 01 00 gives 256. A
    // count of 0 (the indefinite form) and counts over four are refused.
    const unsigned count = first & 0x7F;
    if (count == 0 || count > 4 || count > left)
        return nullptr;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i)
        v = (v << 8) | p[i];
    left -= count;
    length = v;
    return p + count;
}

const unsigned char* ParseBerHeader(const unsigned char* p, std::size_t& left, unsigned char& tag,
                                    std::uint32_t& length)
{
    // A first byte whose low five bits are all set announces a multi-byte tag, and this parser
    // refuses it.
    if (!p || left < 1 || (p[0] & 0x1F) == 0x1F)
        return nullptr;
    tag = *p++;
    --left;
    p = ParseBerLength(p, left, length);
    // The content must fit in what remains, so later reads never run past the buffer.
    if (!p || length > left)
        return nullptr;
    return p;
}

const unsigned char* ParseBerInteger(const unsigned char* p, std::size_t& left, unsigned char tag, std::int32_t& value)
{
    return ReadNumber(p, left, tag, 4, false, value);
}

const unsigned char* ParseBerUnsigned(const unsigned char* p, std::size_t& left, unsigned char tag,
                                      std::uint32_t& value)
{
    return ReadNumber(p, left, tag, 4, true, value);
}

const unsigned char* ParseBerUnsigned64(const unsigned char* p, std::size_t& left, unsigned char tag,
                                        std::uint64_t& value)
{
    return ReadNumber(p, left, tag, 8, true, value);
}

const unsigned char* ParseBerOctetString(const unsigned char* p, std::size_t& left, unsigned char tag,
                                         unsigned char* out, std::size_t room, std::size_t& size)
{
    std::uint32_t n = 0;
    p = Expect(p, left, tag, n);
    // A string longer than room fails the whole parse instead of being cut.
    if (!p || n > room)
        return nullptr;
    if (n)
        std::memcpy(out, p, n);
    size = n;
    left -= n;
    return p + n;
}

const unsigned char* ParseBerObjectId(const unsigned char* p, std::size_t& left, std::uint32_t* out, int room,
                                      int& count)
{
    std::uint32_t n = 0;
    p = Expect(p, left, kTagObjectId, n);
    // At least two slots of room are needed, since the first encoded number yields two arcs.
    if (!p || room < 2)
        return nullptr;
    count = 0;
    if (n == 0) { // an empty identifier reads as 0.0
        out[0] = out[1] = 0;
        count = 2;
        return p;
    }
    const unsigned char* end = p + n;
    bool first = true;
    while (p < end) {
        std::uint32_t v = 0;
        unsigned char b = 0;
        do {
            if (p == end)
                return nullptr; // the last byte still said "more follows"
            b = *p++;
            v = (v << 7) | (b & 0x7F); // wider arcs keep their low 32 bits; they are never used
        } while (b & 0x80);
        if (first) {
            if (count + 2 > room)
                return nullptr;
            // The first number packs two arcs as 40*x+y. For example, 43 gives 1.3, and any value
            // of 80 or more belongs to arc 2, so 100 gives 2.20.
            const std::uint32_t head = v < 80 ? v / 40 : 2;
            out[count++] = head;
            out[count++] = v - head * 40;
            first = false;
        } else {
            if (count + 1 > room)
                return nullptr;
            out[count++] = v;
        }
    }
    left -= n;
    return p;
}

const unsigned char* ParseBerNull(const unsigned char* p, std::size_t& left)
{
    std::uint32_t n = 0;
    p = Expect(p, left, kTagNull, n);
    // A NULL that has content is malformed.
    return p && n == 0 ? p : nullptr;
}

namespace {

// Trailing control bytes go, every other one becomes '.'.
void CleanText(unsigned char* text, std::size_t size)
{
    // Example: "up\r\n" becomes "up" with zeros behind it, and the inner tab in "a\tb" becomes
    // "a.b".
    while (size > 0 && text[size - 1] < 0x20)
        text[--size] = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] < 0x20)
            text[i] = '.';
}

TrapValue* FreeSlot(TrapRecord& r)
{
    // Slots fill in order, first then second. A third value is still parsed but not kept.
    if (r.first.kind == kNone)
        return &r.first;
    if (r.second.kind == kNone)
        return &r.second;
    return nullptr;
}

template <class T>
void StoreNumber(TrapRecord& r, std::int32_t kind, T v)
{
    if (TrapValue* slot = FreeSlot(r)) {
        slot->kind = kind;
        // Stores the raw bytes in host order; TrapValue::Text and AsInt32 read them back by kind.
        std::memcpy(slot->bytes, &v, sizeof v);
    }
}

// One variable binding's value, by its tag; null when the tag is not taken or it is malformed.
const unsigned char* ParseValue(const unsigned char* p, std::size_t& left, TrapRecord& r)
{
    if (left < 1)
        return nullptr;
    // Peeks at the tag without consuming it; each case's parser reads the tag again and checks it.
    const unsigned char tag = *p;
    switch (tag) {
    case kTagInteger: {
        std::int32_t v = 0;
        p = ParseBerInteger(p, left, tag, v);
        if (p)
            StoreNumber(r, kInteger, v);
        return p;
    }
    // Bit strings are read here as unsigned numbers of at most four bytes.
    case kTagBitString:
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks: {
        std::uint32_t v = 0;
        p = ParseBerUnsigned(p, left, tag, v);
        if (p)
            StoreNumber(r, tag == kTagTimeTicks ? kTimeTicks : kUnsigned, v);
        return p;
    }
    case kTagCounter64: {
        std::uint64_t v = 0;
        p = ParseBerUnsigned64(p, left, tag, v);
        if (p)
            StoreNumber(r, kCounter64, v);
        return p;
    }
    case kTagOctetString: {
        unsigned char text[kMaxText];
        std::size_t size = 0;
        p = ParseBerOctetString(p, left, tag, text, sizeof text, size);
        if (p) {
            if (TrapValue* slot = FreeSlot(r)) {
                slot->kind = kText;
                std::memcpy(slot->bytes, text, size);
                CleanText(slot->bytes, size);
            }
        }
        return p;
    }
    case kTagNull:
        p = ParseBerNull(p, left);
        if (p) {
            if (TrapValue* slot = FreeSlot(r)) {
                slot->kind = kNull;
                // Stored as the text "NULL" so that the statistics line shows a word. The rest of
                // the slot is still zero from the Clear at the start of ParseTrapPdu.
                std::memcpy(slot->bytes, "NULL", 4);
            }
        }
        return p;
    case kTagObjectId: {
        std::uint32_t ids[kMaxSubIdentifiers];
        int count = 0;
        // Object identifier values are checked but not stored in a slot.
        return ParseBerObjectId(p, left, ids, kMaxSubIdentifiers, count);
    }
    case kTagIpAddress: {
        unsigned char bytes[kMaxOpaque];
        std::size_t size = 0;
        p = ParseBerOctetString(p, left, tag, bytes, sizeof bytes, size);
        if (p) {
            if (TrapValue* slot = FreeSlot(r)) {
                slot->kind = kAddress;
                // Only the first four bytes are kept; a shorter value leaves the remaining bytes
                // zero.
                std::memcpy(slot->bytes, bytes, size < 4 ? size : 4);
            }
        }
        return p;
    }
    case kTagOpaque:
    case kTagNsap: {
        unsigned char bytes[kMaxOpaque];
        std::size_t size = 0;
        // Opaque and NSAP values are only checked against kMaxOpaque and then skipped.
        return ParseBerOctetString(p, left, tag, bytes, sizeof bytes, size);
    }
    // Any other tag fails the binding, and with it the whole message.
    default: return nullptr;
    }
}

} // namespace

int ParseTrapPdu(const unsigned char* data, std::size_t length, TrapRecord& r)
{
    // The slots are cleared first, so a failed parse never leaves the previous datagram's values
    // in them.
    r.first.Clear();
    r.second.Clear();
    if (!data)
        return kBadMessage;

    std::size_t left = length;
    std::uint32_t n = 0;
    const unsigned char* p = Expect(data, left, kTagSequence, n);
    if (!p)
        return kBadMessage;
    // The outer sequence must span exactly the rest of the datagram; a shorter length means there
    // are bytes after the message.
    if (n != left)
        return kTrailingBytes; // bytes after the message
    std::int32_t version = -1;
    p = ParseBerInteger(p, left, kTagInteger, version);
    // Only version 0, which is SNMPv1, is accepted.
    if (!p || version != 0)
        return kBadVersion;
    r.version = version;

    unsigned char community[kMaxCommunity];
    std::size_t size = 0;
    // The community is read only to step past it; it is neither checked nor kept.
    p = ParseBerOctetString(p, left, kTagOctetString, community, sizeof community, size);
    if (!p)
        return kBadCommunity;

    p = Expect(p, left, kTagTrapPdu, n);
    if (!p)
        return kBadPdu;
    // The trap PDU must be the message's last element.
    if (n != left)
        return kTrailingBytes;

    std::uint32_t ids[kMaxSubIdentifiers];
    int count = 0;
    p = ParseBerObjectId(p, left, ids, kMaxSubIdentifiers, count);
    if (!p)
        return kBadEnterprise;

    unsigned char agent[4] = {};
    // The agent address must fit in four bytes; a shorter one leaves the rest of agent zero.
    p = ParseBerOctetString(p, left, kTagIpAddress, agent, sizeof agent, size);
    if (!p)
        return kBadAgent;
    std::memcpy(r.agentAddress, agent, 4);

    p = ParseBerInteger(p, left, kTagInteger, r.genericTrap);
    if (p)
        p = ParseBerInteger(p, left, kTagInteger, r.specificTrap);
    if (!p)
        return kBadTrapNumbers;
    p = ParseBerUnsigned(p, left, kTagTimeTicks, r.timeStamp);
    if (!p)
        return kBadTimeStamp;

    p = Expect(p, left, kTagSequence, n);
    if (!p)
        return kBadBindings;
    if (n != left)
        return kTrailingBytes;
    // Each binding is parsed against its own count, inBinding, while left is cut by the binding's
    // whole size up front. A binding must therefore be used up exactly, and leftover or missing
    // bytes give kBadBindings.
    while (left > 0) {
        std::uint32_t bindingSize = 0;
        p = Expect(p, left, kTagSequence, bindingSize);
        if (!p)
            return kBadBindings;
        std::size_t inBinding = bindingSize;
        left -= bindingSize;
        // Binding names are read into ids only to step past them.
        p = ParseBerObjectId(p, inBinding, ids, kMaxSubIdentifiers, count);
        if (p)
            p = ParseValue(p, inBinding, r);
        if (!p || inBinding != 0)
            return kBadBindings;
    }
    return kParsed;
}

} // namespace proxy::snmp
