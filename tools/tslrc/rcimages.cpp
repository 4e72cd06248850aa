// Icons, bitmaps and cursors from PNG or BMP files.
#include "tools/tslrc/rccompiler.h"

#include "platform/text.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tslrc {

namespace {

struct ImageFile {
    // 0 means the bytes were recognized as neither format.
    unsigned width = 0, height = 0, format = 0; // format 1 PNG, 2 BMP
    std::vector<std::uint8_t> bytes;
};

// Reads four bytes big-endian; the caller checks the length beforehand.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, size_t at)
{
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}

// Size of a PNG (from its header chunk) or a BMP (from its info header); format 0 when neither.
ImageFile ReadImage(std::vector<std::uint8_t> bytes)
{
    ImageFile f;
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Needs 24 bytes: the 8-byte signature, the first chunk's length, the "IHDR" type at offset
    // 12, then width and height as big-endian words at 16 and 20.
    if (bytes.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()) &&
        std::string(bytes.begin() + 12, bytes.begin() + 16) == "IHDR") {
        f.format = 1;
        f.width = Be32(bytes, 16);
        f.height = Be32(bytes, 20);
    } else if (bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
        // The info header's size at offset 14 picks the layout. A 12-byte core header has 16-bit
        // width and height at 18 and 20; a header of 40 bytes or more has a 32-bit width at 18 and
        // a signed height at 22. Any other size leaves format 0.
        std::uint32_t header = Le32(bytes, 14);
        if (header == 12) {
            f.format = 2;
            f.width = bytes[18] | (bytes[19] << 8);
            f.height = bytes[20] | (bytes[21] << 8);
        } else if (header >= 40 && bytes.size() >= 26) {
            f.format = 2;
            f.width = Le32(bytes, 18);
            auto h = std::int32_t(Le32(bytes, 22));
            // A negative height marks a top-down picture, and its magnitude is kept, so -32 gives
            // 32.
            f.height = unsigned(h < 0 ? -std::int64_t(h) : h);
        }
    }
    f.bytes = std::move(bytes);
    return f;
}

} // namespace

// ICON "a.png" [, "b.png" ...] / BITMAP "a.png" / CURSOR "a.png" [HOTSPOT x, y]
void Compiler::Image(Lexer& lex, const ResKey& name, int line, std::uint16_t type)
{
    SkipMemoryOptions(lex);
    std::vector<ImageFile> images;
    do {
        int l = lex.Peek().line;
        // The file is found relative to the directory of the source being read.
        std::string file = tsl::WideToNarrow(tsl::FromUtf16(String(lex, "the image file")));
        fs::path p = fs::path(lex.file()).parent_path() / file;
        std::string content = ReadFile(p.string(), &lex, l);
        ImageFile img = ReadImage(std::vector<std::uint8_t>(content.begin(), content.end()));
        if (img.format == 0)
            lex.Fail(l, file + " is neither a PNG nor a BMP file");
        // The width and height are written as 16-bit fields, so each must be from 1 to 0xFFFF.
        if (img.width == 0 || img.height == 0 || img.width > 0xFFFF || img.height > 0xFFFF)
            lex.Fail(l, file + " has an unusable size");
        images.push_back(std::move(img));
    } while (type == kRtGroupIcon && Accept(lex, ","));
    unsigned hotX = 0, hotY = 0;
    if (type == kRtGroupCursor && AcceptKeyword(lex, "HOTSPOT")) {
        int l = lex.Peek().line;
        hotX = Word(lex, Expr(lex), l, "hot spot x");
        Expect(lex, ",", "between the hot spot's coordinates");
        hotY = Word(lex, Expr(lex), l, "hot spot y");
        // The hot spot is checked against the first picture.
        if (hotX >= images[0].width || hotY >= images[0].height)
            lex.Fail(l, "hot spot lies outside the cursor's picture");
    }
    // "TSLI", version, count; per image: width, height, hot spot, format, offset, size.
    Writer w;
    for (char c : std::string("TSLI"))
        w.u8(unsigned(c));
    w.u16(1);
    w.u16(unsigned(images.size()));
    // The header is 8 bytes ("TSLI", version, count), and each entry is 20, so with two images the
    // first picture's data starts at 48.
    std::uint32_t offset = std::uint32_t(8 + 20 * images.size());
    for (auto& img : images) {
        w.u16(img.width);
        w.u16(img.height);
        // Every entry gets the same hot spot, which is zero unless a cursor gave one.
        w.u16(hotX);
        w.u16(hotY);
        w.u8(img.format);
        w.u8(0);
        w.u16(0);
        w.u32(offset);
        w.u32(std::uint32_t(img.bytes.size()));
        offset += std::uint32_t(img.bytes.size());
    }
    for (auto& img : images)
        w.bytes(img.bytes);
    Add(lex, line, type, name, std::move(w.b));
}

} // namespace tslrc
