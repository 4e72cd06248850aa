/*
 * Serialises a VersionResource into a self-describing little-endian block and parses it back, and
 * reads such a block out of a named section of an ELF file so the Windows-style version queries
 * work by path. BuildVersionBlock writes a zeroed 32-byte header, then the fixed part, the
 * translation table and the string tables, and fills the header's offsets in last. Loading runs
 * ReadElfSection, then ParseVersionBlock to validate, then trims the bytes to the header's total.
 * GetFileVersionInfoSize and GetFileVersionInfo each repeat that whole load, so each call reads
 * the file again. VerQueryValue works only on the bytes in memory and hands back pointers into the
 * caller's block.
 */
#include "platform/version.h"

#include "platform/fd.h"
#include "platform/text.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tsl {
// VerQueryValue returns a pointer to the fixed part inside the block, and its DWORDs are stored
// little-endian, so they read correctly in place only on a little-endian host; any other host
// fails to compile.
static_assert(std::endian::native == std::endian::little, "the fixed part is handed out in place");

namespace {

// ---- the block ----
//   0  magic "TSLVER\0\1"          8 bytes
//   8  total size                 u32
//  12  fixed part offset          u32 (52 bytes there)
//  16  translation table offset   u32
//  20  translation count          u32 (4 bytes each: language, code page)
//  24  string tables offset       u32
//  28  string table count         u32
// A string table: language u16, code page u16, value count u32, then per value the name and
// the value, each as length u32, the bytes, a zero byte, padding to 4. All little-endian.
constexpr std::uint8_t kMagic[8] = {'T', 'S', 'L', 'V', 'E', 'R', 0, 1};
// The 8-byte magic plus six u32 fields: 8 + 6 * 4 = 32.
constexpr size_t kHeaderSize = 32;
// Thirteen DWORDs, 52 bytes, written one by one by BuildVersionBlock and read back as kFixedSize /
// 4 words by ParseVersionBlock.
constexpr size_t kFixedSize = sizeof(VS_FIXEDFILEINFO);
// A block is small; anything bigger than this is not ours.
constexpr std::uint64_t kMaxBlockSize = 1u << 20;

// Low byte first, so 0x1234 is appended as 34 12.
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
// Overwrites four bytes that must already exist; used to fill the header once the body's offsets
// and size are known.
void Set32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}
// Header (32), fixed part (52) and translation entries (4 each) are all multiples of 4, so after
// each text every record starts 4-aligned.
void Pad4(std::vector<std::uint8_t>& b)
{
    while (b.size() % 4)
        b.push_back(0);
}
// The length excludes the terminator. For "Hi": 02 00 00 00, 'H', 'i', 00, then one pad byte, 8
// bytes in all.
void PutText(std::vector<std::uint8_t>& b, std::string_view text)
{
    Put32(b, std::uint32_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    Pad4(b);
}

// Bounds-checked reading of a block.
class Reader {
public:
    // Keeps only a view; the bytes must outlive the Reader.
    explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
    bool U16(size_t at, std::uint16_t* v) const
    {
        // Testing at against the size before subtracting keeps a huge offset from wrapping around
        // in at + 2.
        if (at > b_.size() || b_.size() - at < 2)
            return false;
        *v = std::uint16_t(b_[at] | (b_[at + 1] << 8));
        return true;
    }
    bool U32(size_t at, std::uint32_t* v) const
    {
        if (at > b_.size() || b_.size() - at < 4)
            return false;
        *v = std::uint32_t(b_[at]) | std::uint32_t(b_[at + 1]) << 8 | std::uint32_t(b_[at + 2]) << 16 |
             std::uint32_t(b_[at + 3]) << 24;
        return true;
    }
    // A length-prefixed, zero-terminated, padded text at *at; advances *at past it.
    bool Text(size_t* at, std::string_view* text) const
    {
        std::uint32_t len = 0;
        if (!U32(*at, &len))
            return false;
        size_t start = *at + 4;
        if (start > b_.size() || b_.size() - start < size_t(len) + 1)
            return false;
        // Requiring the zero byte lets VerQueryValue hand out value.data() as a zero-terminated
        // string.
        if (b_[start + len] != 0)
            return false;
        *text = std::string_view(reinterpret_cast<const char*>(b_.data() + start), len);
        size_t end = start + len + 1;
        // Rounds up to 4 the way Pad4 does: start 4, len 2 gives end 7, rounded to 8.
        end = (end + 3) & ~size_t(3);
        // The padding must lie inside the block too; a text ending flush with the block but short
        // of its padding is rejected.
        if (end > b_.size())
            return false;
        *at = end;
        return true;
    }

private:
    std::span<const std::uint8_t> b_;
};

// The six header u32 at offsets 8 to 28, in order.
struct Layout {
    std::uint32_t total, fixed, translations, translationCount, strings, tableCount;
};

bool ReadLayout(std::span<const std::uint8_t> block, Layout* l)
{
    if (block.size() < kHeaderSize || std::memcmp(block.data(), kMagic, sizeof kMagic) != 0)
        return false;
    // These reads cannot fail because the size check above guarantees 32 bytes, so their results
    // are not tested.
    Reader r(block);
    r.U32(8, &l->total);
    r.U32(12, &l->fixed);
    r.U32(16, &l->translations);
    r.U32(20, &l->translationCount);
    r.U32(24, &l->strings);
    r.U32(28, &l->tableCount);
    // Bytes past total are allowed, since an ELF section can be longer than the block it holds.
    if (l->total < kHeaderSize || l->total > block.size())
        return false;
    // The subtractions come after the offset checks so they cannot wrap; the fixed part must fit
    // whole and be 4-aligned.
    if (l->fixed > l->total || l->total - l->fixed < kFixedSize || l->fixed % 4)
        return false;
    // Dividing the room by 4 instead of multiplying the count by 4 avoids u32 overflow for a huge
    // translationCount.
    if (l->translations > l->total || (l->total - l->translations) / 4 < l->translationCount || l->translations % 2)
        return false;
    // Only the start of the string area is checked here; its tables are checked by WalkStrings as
    // they are read.
    return l->strings <= l->total;
}

// Calls `visit` for every string value; false when the tables do not fit the block.
bool WalkStrings(std::span<const std::uint8_t> block, const Layout& l,
                 const std::function<bool(WORD, WORD, std::string_view, std::string_view)>& visit)
{
    // Cut to total so tables cannot run into trailing section padding; ReadLayout already ensured
    // total fits in the span.
    Reader r(block.first(l.total));
    size_t at = l.strings;
    for (std::uint32_t t = 0; t < l.tableCount; ++t) {
        std::uint16_t lang = 0, cp = 0;
        std::uint32_t count = 0;
        if (!r.U16(at, &lang) || !r.U16(at + 2, &cp) || !r.U32(at + 4, &count))
            return false;
        // Each table header is 8 bytes: language, code page, value count.
        at += 8;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string_view name, value;
            if (!r.Text(&at, &name) || !r.Text(&at, &value))
                return false;
            // Stopping early still reports success, so tables after the stop are not checked.
            if (!visit(lang, cp, name, value))
                return true; // the visitor has what it wanted
        }
    }
    return true;
}

// Empty text gives 0; "00010002" gives 0x10002.
std::optional<unsigned> ParseHex(std::string_view text)
{
    unsigned v = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + unsigned(d);
    }
    return v;
}

// ---- ELF ----

struct File {
    UniqueFd fd;
    std::uint64_t size = 0;
    bool Read(std::uint64_t offset, void* out, size_t len) const
    {
        // Ranges are checked against the size from fstat; if the file shrinks afterwards, pread
        // returns 0 and the read fails.
        if (offset > size || size - offset < len)
            return false;
        auto* p = static_cast<std::uint8_t*>(out);
        while (len) {
            ssize_t n = ::pread(fd.fd(), p, len, off_t(offset));
            // EINTR is retried, and short reads continue the loop until len bytes have arrived.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            offset += std::uint64_t(n);
            len -= size_t(n);
        }
        return true;
    }
};

// Reads width-byte unsigned fields from a raw header in the file's byte order; callers keep at +
// width inside the buffer.
class ElfFields {
public:
    ElfFields(const std::uint8_t* p, bool bigEndian) : p_(p), big_(bigEndian) {}
    std::uint64_t Get(size_t at, size_t width) const
    {
        std::uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            // Little-endian bytes 01 02 read the higher index first: 0x02, then (0x02 << 8) | 0x01
            // = 0x0201.
            size_t idx = big_ ? at + i : at + width - 1 - i;
            v = (v << 8) | p_[idx];
        }
        return v;
    }

private:
    const std::uint8_t* p_;
    bool big_;
};

} // namespace

std::vector<std::uint8_t> BuildVersionBlock(const VersionResource& res)
{
    // Zeroed header placeholders, filled in by the Set32 calls at the end.
    std::vector<std::uint8_t> b(kHeaderSize, 0);
    std::memcpy(b.data(), kMagic, sizeof kMagic);
    const size_t fixedAt = b.size();
    const VS_FIXEDFILEINFO& f = res.fixed;
    // The same order as the VS_FIXEDFILEINFO fields, which ParseVersionBlock reads back as
    // consecutive DWORDs.
    for (DWORD v : {f.dwSignature, f.dwStrucVersion, f.dwFileVersionMS, f.dwFileVersionLS, f.dwProductVersionMS,
                    f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags, f.dwFileOS, f.dwFileType, f.dwFileSubtype,
                    f.dwFileDateMS, f.dwFileDateLS})
        Put32(b, v);
    // Always 84, that is 32 + 52.
    const size_t translationsAt = b.size();
    for (auto [lang, cp] : res.translations) {
        Put16(b, lang);
        Put16(b, cp);
    }
    // Starts at 84 + 4 * translation count.
    const size_t stringsAt = b.size();
    for (auto& t : res.tables) {
        Put16(b, t.language);
        Put16(b, t.codePage);
        Put32(b, std::uint32_t(t.values.size()));
        for (auto& [name, value] : t.values) {
            PutText(b, name);
            PutText(b, value);
        }
    }
    // The header is written last because sizes and offsets are only known now; total is the whole
    // vector.
    Set32(b, 8, std::uint32_t(b.size()));
    Set32(b, 12, std::uint32_t(fixedAt));
    Set32(b, 16, std::uint32_t(translationsAt));
    Set32(b, 20, std::uint32_t(res.translations.size()));
    Set32(b, 24, std::uint32_t(stringsAt));
    Set32(b, 28, std::uint32_t(res.tables.size()));
    return b;
}

std::optional<VersionResource> ParseVersionBlock(std::span<const std::uint8_t> block)
{
    Layout l{};
    if (!ReadLayout(block, &l))
        return std::nullopt;
    Reader r(block.first(l.total));
    VersionResource res;
    // Treats the struct as 13 consecutive DWORDs starting at dwSignature, which the header's
    // 52-byte static_assert backs.
    DWORD* fields = &res.fixed.dwSignature;
    // Cannot fail: ReadLayout guaranteed 52 bytes at l.fixed; the translation reads below are
    // covered the same way.
    for (size_t i = 0; i < kFixedSize / 4; ++i)
        r.U32(l.fixed + 4 * i, &fields[i]);
    for (std::uint32_t i = 0; i < l.translationCount; ++i) {
        std::uint16_t lang = 0, cp = 0;
        r.U16(l.translations + 4 * i, &lang);
        r.U16(l.translations + 4 * i + 2, &cp);
        res.translations.emplace_back(lang, cp);
    }
    // Values are regrouped by language and code page, so a table with no values disappears, and
    // two adjacent tables with the same pair come back as one.
    bool ok = WalkStrings(block, l, [&](WORD lang, WORD cp, std::string_view name, std::string_view value) {
        if (res.tables.empty() || res.tables.back().language != lang || res.tables.back().codePage != cp)
            res.tables.push_back(VersionStringTable{lang, cp, {}});
        res.tables.back().values.emplace_back(std::string(name), std::string(value));
        return true;
    });
    // A damaged string area rejects the whole block.
    if (!ok)
        return std::nullopt;
    return res;
}

DWORD ReadElfSection(const std::filesystem::path& path, std::string_view name, std::vector<std::uint8_t>* contents)
{
    File f;
    f.fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.fd)
        return LastWinError();
    struct stat st {};
    if (fstat(f.fd.fd(), &st) != 0)
        return LastWinError();
    // Directories, devices and pipes are refused before any header is read.
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    f.size = std::uint64_t(st.st_size);

    // 64 bytes so the same buffer later holds a whole 64-bit ELF header; only the 16
    // identification bytes are read first.
    std::uint8_t ident[64] = {};
    if (!f.Read(0, ident, 16) || std::memcmp(ident,
                                             "\x7f"
                                             "ELF",
                                             4) != 0)
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    // ELF class 1 is 32-bit and 2 is 64-bit; data encoding 1 is little-endian and 2 is big-endian.
    const bool is64 = ident[4] == 2;
    if ((ident[4] != 1 && !is64) || (ident[5] != 1 && ident[5] != 2))
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    const bool big = ident[5] == 2;
    const size_t ehSize = is64 ? 64 : 52;
    if (!f.Read(0, ident, ehSize))
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    ElfFields eh(ident, big);
    // Section-header table offset, entry size, entry count and name-table index at their ELF
    // header positions for each class.
    const std::uint64_t shoff = is64 ? eh.Get(0x28, 8) : eh.Get(0x20, 4);
    const std::uint64_t shentsize = is64 ? eh.Get(0x3A, 2) : eh.Get(0x2E, 2);
    std::uint64_t shnum = is64 ? eh.Get(0x3C, 2) : eh.Get(0x30, 2);
    std::uint64_t shstrndx = is64 ? eh.Get(0x3E, 2) : eh.Get(0x32, 2);
    const size_t shMin = is64 ? 64 : 40;
    // Entries of 40 or 64 bytes at least and at most 256, the size of readSection's raw buffer.
    if (shoff == 0 || shoff > f.size || shentsize < shMin || shentsize > 256)
        return ERROR_RESOURCE_DATA_NOT_FOUND;

    struct Section {
        std::uint64_t name, type, offset, size, link;
    };
    auto readSection = [&](std::uint64_t index, Section* s) {
        std::uint8_t raw[256];
        // f.Read rejects any entry that runs past the end of the file.
        if (index > (f.size / shentsize) || !f.Read(shoff + index * shentsize, raw, size_t(shentsize)))
            return false;
        ElfFields sh(raw, big);
        s->name = sh.Get(0, 4);
        s->type = sh.Get(4, 4);
        s->offset = is64 ? sh.Get(0x18, 8) : sh.Get(0x10, 4);
        s->size = is64 ? sh.Get(0x20, 8) : sh.Get(0x14, 4);
        s->link = is64 ? sh.Get(0x28, 4) : sh.Get(0x18, 4);
        return true;
    };
    // Extended numbering: the real counts sit in section 0.
    if (shnum == 0 || shstrndx == 0xFFFF) {
        Section zero{};
        if (!readSection(0, &zero))
            return ERROR_RESOURCE_DATA_NOT_FOUND;
        if (shnum == 0)
            shnum = zero.size;
        if (shstrndx == 0xFFFF)
            shstrndx = zero.link;
    }
    if (shnum == 0 || shnum > f.size / shentsize || shstrndx >= shnum)
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    Section strtab{};
    if (!readSection(shstrndx, &strtab) || strtab.size > kMaxBlockSize * 16)
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    // The extra zero byte keeps a name at the very end of the table terminated.
    std::vector<char> names(size_t(strtab.size) + 1, 0);
    if (!f.Read(strtab.offset, names.data(), size_t(strtab.size)))
        return ERROR_RESOURCE_DATA_NOT_FOUND;

    // Section 0 is the null entry. The first section whose name matches is used.
    for (std::uint64_t i = 1; i < shnum; ++i) {
        Section s{};
        if (!readSection(i, &s))
            return ERROR_RESOURCE_DATA_NOT_FOUND;
        if (s.name >= strtab.size || std::string_view(names.data() + s.name) != name)
            continue;
        constexpr std::uint64_t SHT_NOBITS = 8;
        // A section with no file data, or one too big for a block, counts as missing (1813).
        if (s.type == SHT_NOBITS || s.size > kMaxBlockSize)
            return ERROR_RESOURCE_TYPE_NOT_FOUND;
        contents->assign(size_t(s.size), 0);
        if (!f.Read(s.offset, contents->data(), size_t(s.size)))
            return ERROR_RESOURCE_DATA_NOT_FOUND;
        return ERROR_SUCCESS;
    }
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

namespace {

// The validated block of a file, or the Windows number of the failure.
DWORD LoadBlock(const std::filesystem::path& file, std::vector<std::uint8_t>* block)
{
    // The section may hold more than the block, so it is validated first and then trimmed.
    DWORD rc = ReadElfSection(file, kVersionSectionName, block);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto parsed = ParseVersionBlock(*block);
    if (!parsed)
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    Layout l{};
    // Cannot fail here, because ParseVersionBlock just ran the same ReadLayout checks on these
    // bytes.
    ReadLayout(*block, &l);
    block->resize(l.total); // section padding is not part of the block
    return ERROR_SUCCESS;
}

// error may be null.
void SetError(DWORD* error, DWORD value)
{
    if (error)
        *error = value;
}

} // namespace

DWORD GetFileVersionInfoSize(const std::filesystem::path& file, DWORD* error)
{
    std::vector<std::uint8_t> block;
    DWORD rc = LoadBlock(file, &block);
    SetError(error, rc);
    // The size is the trimmed block's total, not the section's size.
    return rc == ERROR_SUCCESS ? DWORD(block.size()) : 0;
}

bool GetFileVersionInfo(const std::filesystem::path& file, DWORD size, void* data, DWORD* error)
{
    std::vector<std::uint8_t> block;
    DWORD rc = LoadBlock(file, &block);
    // A null buffer is reported like a short one. The file is loaded again, so if it changed since
    // the size call, this size check can fail.
    if (rc == ERROR_SUCCESS && (!data || size < block.size()))
        rc = ERROR_INSUFFICIENT_BUFFER;
    SetError(error, rc);
    if (rc != ERROR_SUCCESS)
        return false;
    std::memcpy(data, block.data(), block.size());
    return true;
}

bool VerQueryValue(const void* blockPtr, std::string_view subBlock, const void** buffer, UINT* length)
{
    if (!blockPtr || !buffer || !length)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(blockPtr);
    // The header tells the size; GetFileVersionInfo only hands out whole blocks.
    std::uint32_t total = 0;
    // Copying into a u32 reads host order, which the static_assert at the top makes little-endian.
    std::memcpy(&total, bytes + 8, 4);
    if (total < kHeaderSize || total > kMaxBlockSize)
        return false;
    std::span<const std::uint8_t> block(bytes, total);
    Layout l{};
    if (!ReadLayout(block, &l))
        return false;

    // Both "\\" and an empty path return the fixed part.
    if (subBlock == "\\" || subBlock.empty()) {
        *buffer = bytes + l.fixed;
        *length = UINT(kFixedSize);
        return true;
    }
    if (EqualsNoCase(subBlock, "\\VarFileInfo\\Translation")) {
        // An empty translation table counts as absent.
        if (l.translationCount == 0)
            return false;
        *buffer = bytes + l.translations;
        *length = UINT(l.translationCount * 4);
        return true;
    }
    constexpr std::string_view prefix = "\\StringFileInfo\\";
    // Prefix, 8 hex digits, a backslash and at least one name character:
    // "\\StringFileInfo\\00010002\\Name" gives key 0x10002 and name "Name".
    if (subBlock.size() < prefix.size() + 10 || !EqualsNoCase(subBlock.substr(0, prefix.size()), prefix) ||
        subBlock[prefix.size() + 8] != '\\')
        return false;
    auto key = ParseHex(subBlock.substr(prefix.size(), 8));
    if (!key)
        return false;
    const std::string_view wanted = subBlock.substr(prefix.size() + 9);
    const char* found = nullptr;
    size_t foundLen = 0;
    WalkStrings(block, l, [&](WORD lang, WORD cp, std::string_view name, std::string_view value) {
        // The language fills the key's high 16 bits and the code page the low 16; names compare
        // without case, and the first match in any table wins.
        if (((unsigned(lang) << 16) | cp) == *key && EqualsNoCase(name, wanted)) {
            found = value.data();
            foundLen = value.size();
            return false;
        }
        return true;
    });
    if (!found)
        return false;
    *buffer = found;
    *length = UINT(foundLen + 1);
    return true;
}

} // namespace tsl
