// Writes audit-trail files as the central server does, for tests and the demo: each record a
// plain 24-character time stamp and 24-character block, then address, user and message with
// every character XOR the mask, each field ended by a masked blank and the record by a masked
// control character. Characters are single bytes (cp1252), stored as UTF-16LE units, or as
// UTF-8 after a byte-order mark.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trailsim {

struct TrailEntry {
    std::string timeStamp; // written as given (tests may give a short one)
    std::string block = std::string(24, '0');
    std::string address;
    std::optional<std::string> user;    // absent: the address ends the record
    std::optional<std::string> message; // absent: the user ends the record
    char end = '\n';                    // the control character that ends the record
    std::optional<std::string> raw;     // written instead of everything above, unmasked units
};

enum class TrailEncoding {
    Utf16LE,    // no byte-order mark
    Utf16LEBom, // FF FE first
    Utf8Bom,    // EF BB BF first, characters as UTF-8
};

struct TrailFormat {
    std::uint8_t mask = 0xA5;
    TrailEncoding encoding = TrailEncoding::Utf16LE;
    // Written as a Windows text-mode stream does: every LF character goes out as CR LF.
    bool textMode = true;
};

// The file's bytes.
std::string EncodeTrail(const std::vector<TrailEntry>& entries, const TrailFormat& format);
// Writes them; false when the file cannot be written.
bool WriteTrail(const std::filesystem::path& path, const std::vector<TrailEntry>& entries, const TrailFormat& format);

// The checker's own record (the marker address), never shown by a reader.
TrailEntry MarkerEntry(const std::string& timeStamp, const std::string& marker);

} // namespace trailsim
