// Version resource stand-in. The build embeds each program's version block in the ELF
// section ".tslversion" (cmake/TslVersion.cmake, tools/tslversiongen); these calls read it
// back from any file by path, with the Windows queries:
//   "\"                               the fixed part (VS_FIXEDFILEINFO, signature 0xFEEF04BD)
//   "\VarFileInfo\Translation"        the translation table, 4 bytes per entry (language, code page)
//   "\StringFileInfo\llllcccc\Name"   a string value of one translation (hex, any case)
// The block layout is our own (docs/version-resource.md); string values are UTF-8.
#pragma once
#include "platform/winerror.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

using UINT = unsigned int;

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
inline constexpr DWORD VS_FF_DEBUG = 0x00000001;
inline constexpr DWORD VS_FF_PRERELEASE = 0x00000002;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
inline constexpr DWORD VFT_UNKNOWN = 0;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;

// The fixed part, field for field as Windows lays it out (13 double words).
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = VS_FFI_SIGNATURE;
    DWORD dwStrucVersion = VS_FFI_STRUCVERSION;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = VOS_NT_WINDOWS32;
    DWORD dwFileType = VFT_APP;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0; // file time of the build, high half
    DWORD dwFileDateLS = 0; // low half
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Size in bytes of the file's version block; 0 on failure, with the Windows number in
// *error: 2 (missing file), 5 (not a regular file or no access), 1812 (not an ELF file, or
// truncated or damaged headers), 1813 (no version section, or a damaged block).
// `error` may be null; the Windows handle argument is not needed.
DWORD GetFileVersionInfoSize(const std::filesystem::path& file, DWORD* error);
// Copies the block into data (size bytes at least GetFileVersionInfoSize). False on failure,
// with the Windows number in *error (122 when size is too small).
bool GetFileVersionInfo(const std::filesystem::path& file, DWORD size, void* data, DWORD* error);
// Looks up a value in a block that GetFileVersionInfo returned. *buffer points into the
// block; *length is the byte size of the fixed part or the translation table, and for a
// string value its length in characters with the terminating zero. False when the block
// has no such value.
bool VerQueryValue(const void* block, std::string_view subBlock, const void** buffer, UINT* length);

// ---- the block itself, shared by the build's generator and the reader ----

struct VersionStringTable {
    WORD language = 0;
    WORD codePage = 0;
    std::vector<std::pair<std::string, std::string>> values; // name, value (UTF-8)
};

struct VersionResource {
    VS_FIXEDFILEINFO fixed;
    std::vector<std::pair<WORD, WORD>> translations; // language, code page
    std::vector<VersionStringTable> tables;
};

inline constexpr const char* kVersionSectionName = ".tslversion";

std::vector<std::uint8_t> BuildVersionBlock(const VersionResource& resource);
// The resource of a block; nothing when the bytes are not a whole, consistent block.
std::optional<VersionResource> ParseVersionBlock(std::span<const std::uint8_t> block);

// The contents of a named section of an ELF file (32 or 64 bit, either byte order), read
// with every offset and size checked against the file. ERROR_SUCCESS, or the numbers of
// GetFileVersionInfoSize (1813 when the section is missing).
DWORD ReadElfSection(const std::filesystem::path& file, std::string_view name, std::vector<std::uint8_t>* contents);

} // namespace tsl
