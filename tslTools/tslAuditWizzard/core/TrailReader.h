// Reading the central server's audit trail: a text file of UTF-16LE characters (or the encoding
// its byte-order mark names), each taken as its low 8 bits, read in text mode (CR LF reads as
// LF). A record is a plain 24-character time stamp and 24-character block, then the masked
// address, user and message, each ending at its own end character.
#pragma once
#include "tslCommon/AuditTrailKeys.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace audit {

inline constexpr std::size_t kTimeStampLength = 24;
inline constexpr std::size_t kBlockLength = 24;
inline constexpr std::size_t kMaxAddress = 64;
inline constexpr std::size_t kMaxUser = 256;
inline constexpr std::size_t kMaxMessage = 512;
// Before the check has run: every record counts as marked in the list.
inline constexpr std::string_view kUncheckedTimeStamp = "0000-01-01 00:00:00,000Z";

// The characters of a trail file.
class TrailText {
public:
    TrailText() = default;
    ~TrailText();
    TrailText(const TrailText&) = delete;
    TrailText& operator=(const TrailText&) = delete;

    // False when the file cannot be opened or is a folder (Error tells why).
    bool Open(const std::string& path);
    // The next character (its low 8 bits), or -1 at the end of the file or a read error.
    int Next();
    // The errno of a failed open or read; 0 while all went well.
    int Error() const { return error_; }

private:
    enum class Encoding { Utf16LE, Utf8 };
    int NextUnit(); // a decoded UTF-16 unit, -1 at the end
    int NextByte();
    std::size_t Read(unsigned char* into, std::size_t size); // notes a read error

    std::FILE* file_ = nullptr;
    Encoding encoding_ = Encoding::Utf16LE;
    unsigned char buffer_[65536];
    std::size_t fill_ = 0, pos_ = 0;
    int pendingUnit_ = -1; // a unit read ahead (after a CR, the low surrogate of a UTF-8 character)
    bool atEnd_ = false;
    int error_ = 0;
};

struct TrailRecord {
    std::string timeStamp;
    std::string address;
    std::string user;    // empty when the record has none
    std::string message; // empty when the record has none
    bool marked = false; // from the first inconsistent record on
};

struct TrailQuery {
    std::string fromText;             // records below this time stamp are passed over
    std::string toText;               // records above it too
    std::string firstInconsistent;    // the check's result
    bool markAllWhenUnchecked = true; // the list marks everything when the check did not run
    tslaudit::TrailKeys keys;
};

class TrailReader {
public:
    explicit TrailReader(TrailQuery query);

    bool Open(const std::string& path);
    // The next record of the period that is not a checker's record; false at the end of the
    // file (also in the middle of a record) or at a read error.
    bool Next(TrailRecord& out);
    // The errno of a failed open or read; 0 while all went well.
    int Error() const { return text_.Error(); }

private:
    enum class FieldEnd { Blank, Control, EndOfFile };
    bool ReadPlain(std::string& out, std::size_t count);
    FieldEnd ReadField(std::string& out, std::size_t limit, bool blankEnds);
    bool SkipToControl();
    bool IsControl(int unmasked) const;

    TrailQuery query_;
    TrailText text_;
    bool marked_ = false;
};

} // namespace audit
