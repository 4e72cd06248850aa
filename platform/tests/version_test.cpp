/*
 * Checks the reading of version resources from built programs through Windows-style calls.
 * GetFileVersionInfoSize reports the block size, GetFileVersionInfo copies the block into a caller
 * buffer, and VerQueryValue looks up paths inside it. The root path gives the fixed
 * VS_FIXEDFILEINFO part, VarFileInfo\Translation gives the language and code-page pairs, and
 * StringFileInfo paths give string values. The sample program carries a resource and tslversiongen
 * does not. Damaged copies of the sample check each error code, and the last test round-trips a
 * block built from a VersionResource.
 */
#include "platform/version.h"

#include "platform/filetime.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
using namespace tsl;
namespace fs = std::filesystem;

fs::path Sample()
{
    return tsltest::BuiltProgram("tools/tslversiongen/tslversionsample");
}
fs::path Unversioned()
{
    return tsltest::BuiltProgram("tools/tslversiongen/tslversiongen");
}

// Failures show up as test failures rather than exceptions. On failure the size is 0 and the block
// empty, which callers check.
std::vector<std::uint8_t> LoadBlock(const fs::path& file)
{
    DWORD error = 0;
    DWORD size = GetFileVersionInfoSize(file, &error);
    EXPECT_EQ(error, ERROR_SUCCESS);
    std::vector<std::uint8_t> block(size);
    EXPECT_TRUE(GetFileVersionInfo(file, size, block.data(), &error));
    return block;
}

std::string QueryString(const std::vector<std::uint8_t>& block, const std::string& path)
{
    const void* p = nullptr;
    UINT len = 0;
    if (!VerQueryValue(block.data(), path, &p, &len))
        return "<none>";
    const char* text = static_cast<const char*>(p);
    EXPECT_EQ(len, std::strlen(text) + 1);
    return text;
}

TEST(VersionResource, FixedPartOfTheSample)
{
    auto block = LoadBlock(Sample());
    ASSERT_FALSE(block.empty());
    const void* p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), "\\", &p, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
    // The fixed part must carry the standard signature and structure version.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, VS_FFI_STRUCVERSION);
    EXPECT_EQ(fixed->dwFileType, VFT_APP);
    EXPECT_EQ(fixed->dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
    // Any flag other than debug must be clear.
    EXPECT_EQ(fixed->dwFileFlags & ~VS_FF_DEBUG, 0u);
    // Both versions come from the project version, as do the string values.
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    char dotted[64];
    // The high and low 16 bits of each half give the dotted form. For example, MS 0x00020003 with
    // LS 0x00040005 reads 2.3.4.5.
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                  fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    EXPECT_EQ(QueryString(block, "\\StringFileInfo\\040704e4\\FileVersion"), dotted);
    EXPECT_EQ(QueryString(block, "\\StringFileInfo\\080904e4\\ProductVersion"), dotted);
    // The file date is the build time: after 2020, not in the future.
    const std::uint64_t date = (std::uint64_t(fixed->dwFileDateMS) << 32) | fixed->dwFileDateLS;
    EXPECT_GT(date, *UnixToFileTime(1577836800));
    // The build time cannot be later than now.
    EXPECT_LE(date, FileTimeNow());
}

TEST(VersionResource, TranslationsAndStringTables)
{
    auto block = LoadBlock(Sample());
    const void* p = nullptr;
    UINT len = 0;
    // Two translations of two 16-bit words each make 8 bytes. Each pair is a language and a code
    // page, matching the keys 040704e4 and 080904e4 under StringFileInfo.
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 8u);
    WORD t[4];
    std::memcpy(t, p, sizeof t);
    EXPECT_EQ(t[0], 0x0407);
    EXPECT_EQ(t[1], 0x04e4);
    EXPECT_EQ(t[2], 0x0809);
    EXPECT_EQ(t[3], 0x04e4);

    // Lookups ignore case but need an exact translation key, a known value name and a path down to
    // a value; a table path alone finds nothing.
    struct Case {
        const char* path;
        const char* expect;
    } cases[] = {
        {"\\StringFileInfo\\040704e4\\ProductName", "tessaline Testprogramm"},
        {"\\StringFileInfo\\080904e4\\ProductName", "tessaline test program"},
        {"\\StringFileInfo\\080904E4\\productname", "tessaline test program"}, // any case
        {"\\StringFileInfo\\040704e4\\CompanyName", "Zelvant Datentechnik"},
        {"\\StringFileInfo\\040704e4\\Comments", "Nur zum Testen"},
        {"\\StringFileInfo\\080904e4\\Comments", "Test fixture"},
        {"\\StringFileInfo\\080904e4\\InternalName", "tslversionsample"},
        {"\\StringFileInfo\\080904e4\\OriginalFilename", "tslversionsample"},
        {"\\StringFileInfo\\080904e4\\FileDescription", "Version resource sample"},
        {"\\StringFileInfo\\040704b0\\ProductName", "<none>"}, // no such translation
        {"\\StringFileInfo\\040704e4\\SpecialBuild", "<none>"},
        {"\\StringFileInfo\\0407zze4\\ProductName", "<none>"},
        {"\\StringFileInfo\\040704e4", "<none>"},
        {"\\Elsewhere", "<none>"},
    };
    for (auto& c : cases)
        EXPECT_EQ(QueryString(block, c.path), c.expect) << c.path;
    const std::string legal = QueryString(block, "\\StringFileInfo\\080904e4\\LegalCopyright");
    EXPECT_NE(legal.find("Zelvant Datentechnik"), std::string::npos);
}

TEST(VersionResource, BufferTooSmall)
{
    DWORD error = 0;
    DWORD size = GetFileVersionInfoSize(Sample(), &error);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> block(size, 0xAA);
    // One byte too small fails with ERROR_INSUFFICIENT_BUFFER, and the 0xAA fill still at the
    // start shows that nothing was written.
    EXPECT_FALSE(GetFileVersionInfo(Sample(), size - 1, block.data(), &error));
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(block[0], 0xAA);
}

class VersionFailures : public ::testing::Test {
protected:
    // The error is preset to a non-zero value so a stale value would show. Both calls must fail
    // with the same error, which is returned.
    DWORD SizeError(const fs::path& file)
    {
        DWORD error = 12345;
        EXPECT_EQ(GetFileVersionInfoSize(file, &error), 0u) << file;
        std::uint8_t buf[16] = {};
        DWORD error2 = 0;
        EXPECT_FALSE(GetFileVersionInfo(file, sizeof buf, buf, &error2));
        EXPECT_EQ(error, error2);
        return error;
    }
    // Copies the sample into the temporary directory, cut to keep bytes when that is shorter than
    // the file.
    fs::path Copy(const std::string& name, size_t keep = SIZE_MAX)
    {
        std::string bytes = tsltest::ReadFile(Sample());
        if (keep < bytes.size())
            bytes.resize(keep);
        auto path = dir_.path() / name;
        tsltest::WriteFile(path, bytes);
        return path;
    }
    tsltest::TempDir dir_;
};

TEST_F(VersionFailures, FilesWithoutAResource)
{
    EXPECT_EQ(SizeError(dir_.path() / "missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SizeError(dir_.path() / "missing" / "deeper"), ERROR_FILE_NOT_FOUND);
    // A directory gives access denied.
    EXPECT_EQ(SizeError(dir_.path()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SizeError(Unversioned()), ERROR_RESOURCE_TYPE_NOT_FOUND); // ELF without the section
    tsltest::WriteFile(dir_.path() / "text", "just some text, not a program\n");
    // Non-program text and an empty file report missing resource data, not a read error.
    EXPECT_EQ(SizeError(dir_.path() / "text"), ERROR_RESOURCE_DATA_NOT_FOUND);
    tsltest::WriteFile(dir_.path() / "empty", "");
    EXPECT_EQ(SizeError(dir_.path() / "empty"), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST_F(VersionFailures, TruncatedOrDamagedElf)
{
    // The cuts fall inside the identification bytes, inside the header, at and past the 64-byte
    // header of a 64-bit ELF file, and at 4096. None of them leaves a readable resource.
    for (size_t keep : {4, 20, 63, 64, 4096}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(SizeError(Copy("cut", keep)), ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    // Section headers pointing far beyond the file.
    std::string bytes = tsltest::ReadFile(Sample());
    std::string bad = bytes;
    std::uint64_t far = 0x7FFFFFFFFFFFFFF0ULL;
    // In a 64-bit ELF header the section-header table offset sits at 0x28. A value near the 64-bit
    // limit must be refused, not followed.
    std::memcpy(bad.data() + 0x28, &far, 8);
    tsltest::WriteFile(dir_.path() / "far", bad);
    EXPECT_EQ(SizeError(dir_.path() / "far"), ERROR_RESOURCE_DATA_NOT_FOUND);
    // A section-name table index out of range.
    bad = bytes;
    // 0x3E holds the index of the section-name table, and the two bytes written there give an
    // index past the last section.
    bad[0x3E] = char(0xFE);
    bad[0x3F] = char(0xFF);
    tsltest::WriteFile(dir_.path() / "strndx", bad);
    EXPECT_EQ(SizeError(dir_.path() / "strndx"), ERROR_RESOURCE_DATA_NOT_FOUND);
    // An unknown ELF class.
    bad = bytes;
    // Byte 4 is the ELF class; only 1 and 2 are defined, so 7 is refused.
    bad[4] = 7;
    tsltest::WriteFile(dir_.path() / "class", bad);
    EXPECT_EQ(SizeError(dir_.path() / "class"), ERROR_RESOURCE_DATA_NOT_FOUND);
}

TEST_F(VersionFailures, DamagedBlockIsNoResource)
{
    std::string bytes = tsltest::ReadFile(Sample());
    size_t at = bytes.find(std::string("TSLVER\0\1", 8));
    ASSERT_NE(at, std::string::npos);
    std::string bad = bytes;
    std::uint32_t huge = 0x00FFFFFF;
    // The four bytes after the eight-byte marker are overwritten. The section is then present, but
    // the block in it is refused, which reports the same error as a program without the section.
    std::memcpy(bad.data() + at + 8, &huge, 4); // total size beyond the section
    tsltest::WriteFile(dir_.path() / "block", bad);
    EXPECT_EQ(SizeError(dir_.path() / "block"), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(VersionBlock, BuildAndParseRoundTrip)
{
    VersionResource res;
    res.fixed.dwFileVersionMS = 0x00020003;
    res.fixed.dwFileDateLS = 77;
    res.translations = {{0x0407, 1252}, {0x0409, 1200}};
    // Two tables with different code pages, one holding an empty value, must come back with the
    // same name and value pairs in order.
    res.tables = {{0x0407, 1252, {{"ProductName", "Grüße"}, {"Empty", ""}}}, {0x0409, 1200, {{"ProductName", "x"}}}};
    auto block = BuildVersionBlock(res);
    // A built block is padded to a multiple of four bytes.
    EXPECT_EQ(block.size() % 4, 0u);
    auto back = ParseVersionBlock(block);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fixed.dwFileVersionMS, 0x00020003u);
    EXPECT_EQ(back->fixed.dwFileDateLS, 77u);
    EXPECT_EQ(back->translations, res.translations);
    ASSERT_EQ(back->tables.size(), 2u);
    EXPECT_EQ(back->tables[0].values, res.tables[0].values);
    EXPECT_EQ(back->tables[1].values, res.tables[1].values);

    // Every cut of the block is refused, never read beyond.
    for (size_t n = 0; n < block.size(); ++n)
        EXPECT_FALSE(ParseVersionBlock(std::span(block.data(), n))) << n;

    // No translation table: the query fails, the fixed part is still there.
    VersionResource bare;
    // A default VersionResource has no translations, so only the fixed part can be found.
    auto bareBlock = BuildVersionBlock(bare);
    const void* p = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValue(bareBlock.data(), "\\VarFileInfo\\Translation", &p, &len));
    EXPECT_TRUE(VerQueryValue(bareBlock.data(), "\\", &p, &len));
}

} // namespace
