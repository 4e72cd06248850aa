/*
 * Builds the bytes of an audit-trail file: EncodeTrail starts with the encoding's byte-order mark,
 * then sends each entry through Out, which masks the address, user and message fields, adds CR
 * before LF in text mode and hands every unit to PutUnit for UTF-16LE or UTF-8. WriteTrail stores
 * the bytes through WriteFileAtomic.
 */
#include "TrailWriter.h"

#include "platform/atomicfile.h"

#include <fstream>

namespace trailsim {

namespace {

// A unit of 0xE9 gives 0xC3 0xA9 in UTF-8 and 0xE9 0x00 in UTF-16LE, low byte first.
void PutUnit(std::string& out, std::uint16_t unit, TrailEncoding encoding)
{
    if (encoding == TrailEncoding::Utf8Bom) {
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
        return;
    }
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// Holds references to the byte string and format, so it must not outlive EncodeTrail's locals.
class Out {
public:
    Out(std::string& bytes, const TrailFormat& f) : bytes_(bytes), f_(f) {}
    void Char(unsigned char c)
    {
        // The test is on the byte after masking: with mask 0xA5 a record end of LF goes out as
        // 0xAF with no CR, while an address byte 0xAF masks to LF and gets one.
        if (f_.textMode && c == '\n')
            PutUnit(bytes_, '\r', f_.encoding);
        PutUnit(bytes_, c, f_.encoding);
    }
    void Plain(const std::string& s)
    {
        for (unsigned char c : s)
            Char(c);
    }
    void Masked(const std::string& s)
    {
        for (unsigned char c : s)
            Char(static_cast<unsigned char>(c ^ f_.mask));
    }
    void MaskedChar(char c) { Char(static_cast<unsigned char>(static_cast<unsigned char>(c) ^ f_.mask)); }

private:
    std::string& bytes_;
    const TrailFormat& f_;
};

} // namespace

std::string EncodeTrail(const std::vector<TrailEntry>& entries, const TrailFormat& format)
{
    std::string bytes;
    if (format.encoding == TrailEncoding::Utf16LEBom)
        bytes = "\xFF\xFE";
    else if (format.encoding == TrailEncoding::Utf8Bom)
        bytes = "\xEF\xBB\xBF";
    Out out(bytes, format);
    for (const TrailEntry& e : entries) {
        // A raw text skips masking, yet still passes through text-mode CR and the encoding.
        if (e.raw) {
            out.Plain(*e.raw);
            continue;
        }
        out.Plain(e.timeStamp);
        out.Plain(e.block);
        out.Masked(e.address);
        // Without a user the record ends after the address, and a message is then not written at
        // all.
        if (e.user) {
            out.MaskedChar(' ');
            out.Masked(*e.user);
            if (e.message) {
                out.MaskedChar(' ');
                out.Masked(*e.message);
            }
        }
        out.MaskedChar(e.end);
    }
    return bytes;
}

bool WriteTrail(const std::filesystem::path& path, const std::vector<TrailEntry>& entries, const TrailFormat& format)
{
    return tsl::WriteFileAtomic(path.string(), EncodeTrail(entries, format)) == 0;
}

TrailEntry MarkerEntry(const std::string& timeStamp, const std::string& marker)
{
    TrailEntry e;
    e.timeStamp = timeStamp;
    e.address = marker;
    e.user = "---";
    e.message = "SEAL";
    return e;
}

} // namespace trailsim
