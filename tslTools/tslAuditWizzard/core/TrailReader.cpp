/*
 * Reads an audit trail file in two layers. TrailText turns its bytes into 16-bit units (UTF-16LE
 * unless a UTF-8 mark says otherwise, with stray bytes taken as Latin-1), folds CR LF into one
 * '\n' and gives only each unit's low byte. TrailReader reads records from those bytes: a time
 * stamp and a block of fixed length, then masked fields ended by control characters. It drops
 * records outside the period or with the marker address, and marks them from the first
 * inconsistent time stamp on. Open must succeed before Next is called.
 */
#include "TrailReader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace audit {

TrailText::~TrailText()
{
    if (file_)
        std::fclose(file_);
}

bool TrailText::Open(const std::string& path)
{
    // Opening again closes the earlier file and resets every read state.
    if (file_)
        std::fclose(file_);
    fill_ = pos_ = 0;
    pendingUnit_ = -1;
    atEnd_ = false;
    error_ = 0;
    file_ = std::fopen(path.c_str(), "rbe");
    if (!file_) {
        error_ = errno;
        return false;
    }
    // A folder opens for reading but holds no text: it is no trail.
    struct stat st;
    if (::fstat(::fileno(file_), &st) != 0)
        error_ = errno;
    else if (S_ISDIR(st.st_mode))
        error_ = EISDIR;
    if (error_ != 0) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    unsigned char bom[3] = {0, 0, 0};
    const std::size_t n = Read(bom, 3);
    std::size_t skip = 0;
    // A file without either mark is taken as UTF-16LE; FF FE is skipped, EF BB BF means UTF-8.
    encoding_ = Encoding::Utf16LE;
    if (n >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
        skip = 2;
    } else if (n == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
        encoding_ = Encoding::Utf8;
        skip = 3;
    }
    // The bytes read past the mark are the first of the text.
    for (std::size_t i = skip; i < n; ++i)
        buffer_[fill_++] = bom[i];
    return true;
}

std::size_t TrailText::Read(unsigned char* into, std::size_t size)
{
    const std::size_t got = std::fread(into, 1, size, file_);
    // A short read is an error only when the stream says so; a plain end of file is not. After an
    // error nothing more is read.
    if (got < size && std::ferror(file_)) {
        error_ = errno ? errno : EIO;
        atEnd_ = true;
    }
    return got;
}

int TrailText::NextByte()
{
    if (pos_ >= fill_) {
        if (atEnd_ || !file_)
            return -1;
        fill_ = Read(buffer_, sizeof buffer_);
        pos_ = 0;
        if (fill_ == 0) {
            atEnd_ = true;
            return -1;
        }
    }
    // Bytes come back as 0 to 255, so -1 stays free for the end.
    return buffer_[pos_++];
}

int TrailText::NextUnit()
{
    // A unit held back, the low half of a pair or the look-ahead after a lone CR, is given first.
    if (pendingUnit_ >= 0) {
        const int u = pendingUnit_;
        pendingUnit_ = -1;
        return u;
    }
    if (encoding_ == Encoding::Utf16LE) {
        const int lo = NextByte();
        if (lo < 0)
            return -1;
        const int hi = NextByte();
        if (hi < 0)
            return -1; // an odd last byte is no character
        // Bytes 41 00 give 0x0041.
        return lo | hi << 8;
    }
    const int b = NextByte();
    if (b < 0)
        return -1;
    if (b < 0x80)
        return b;
    // A valid UTF-8 sequence is decoded; any other byte stands for itself (Latin-1).
    int need = 0;
    std::uint32_t cp = 0;
    // Lead bytes C2 to DF start two-byte sequences, E0 to EF three, F0 to F4 four; C0, C1, F5 and
    // above and stray continuation bytes are returned as they stand.
    if (b >= 0xC2 && b <= 0xDF)
        need = 1, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        need = 2, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        need = 3, cp = b & 0x07;
    else
        return b;
    const std::size_t mark = pos_;
    // The continuation bytes may lie past the buffer's end; the tail is moved to the front, and
    // pos_ already stands after the lead byte.
    if (mark + static_cast<std::size_t>(need) > fill_) {
        // Keep the sequence in one buffer: move the rest to the front and read on.
        const std::size_t rest = fill_ - mark;
        std::memmove(buffer_, buffer_ + mark, rest);
        fill_ = rest + (file_ && !atEnd_ ? Read(buffer_ + rest, sizeof buffer_ - rest) : 0);
        pos_ = 0;
    }
    const std::size_t start = pos_;
    bool ok = start + static_cast<std::size_t>(need) <= fill_;
    for (int i = 0; ok && i < need; ++i) {
        const unsigned char c = buffer_[start + i];
        if ((c & 0xC0) != 0x80)
            ok = false;
        else
            cp = cp << 6 | (c & 0x3F);
    }
    // Too-long forms, code points past U+10FFFF and surrogates are refused: E0 80 80 decodes to 0,
    // below 0x800, so only E0 is returned.
    if (ok &&
        ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
        ok = false;
    // pos_ still stands after the lead byte, so the following bytes are read again one by one.
    if (!ok)
        return b;
    pos_ = start + static_cast<std::size_t>(need);
    if (cp < 0x10000)
        return static_cast<int>(cp);
    // Beyond 16 bits a character is two units, as the wide text of the trail's writer has it.
    cp -= 0x10000;
    pendingUnit_ = static_cast<int>(0xDC00 | (cp & 0x3FF));
    return static_cast<int>(0xD800 | (cp >> 10));
}

int TrailText::Next()
{
    int u = NextUnit();
    // CR LF gives one '\n'; a lone CR is returned and the unit after it is held back.
    if (u == '\r') {
        const int next = NextUnit();
        if (next == '\n')
            return '\n';
        pendingUnit_ = next;
    }
    // Only the low byte of a unit is kept, so 0x20AC gives 0xAC.
    return u < 0 ? -1 : (u & 0xFF);
}

TrailReader::TrailReader(TrailQuery query) : query_(std::move(query)) {}

bool TrailReader::Open(const std::string& path)
{
    // Marking starts afresh with each file.
    marked_ = false;
    return text_.Open(path);
}

bool TrailReader::IsControl(int c) const
{
    return c < 0x20 || c == 0x7F;
}

// Reads exactly count characters without the mask; an end before that fails.
bool TrailReader::ReadPlain(std::string& out, std::size_t count)
{
    out.clear();
    while (out.size() < count) {
        const int c = text_.Next();
        if (c < 0)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

TrailReader::FieldEnd TrailReader::ReadField(std::string& out, std::size_t limit, bool blankEnds)
{
    out.clear();
    for (;;) {
        const int raw = text_.Next();
        if (raw < 0)
            return FieldEnd::EndOfFile;
        // Fields are stored XORed with the key's mask, so the control and blank tests apply to the
        // unmasked character.
        const int c = raw ^ query_.keys.mask;
        if (IsControl(c))
            return FieldEnd::Control;
        if (blankEnds && c == ' ')
            return FieldEnd::Blank;
        // An over-long field is cut; the rest up to its end is read over, so the next field
        // starts where it should.
        if (out.size() < limit)
            out.push_back(static_cast<char>(c));
    }
}

bool TrailReader::SkipToControl()
{
    for (;;) {
        const int raw = text_.Next();
        if (raw < 0)
            return false;
        // Reads over the rest of a record up to the next unmasked control character.
        if (IsControl(raw ^ query_.keys.mask))
            return true;
    }
}

bool TrailReader::Next(TrailRecord& out)
{
    std::string block;
    for (;;) {
        out = TrailRecord{};
        if (!ReadPlain(out.timeStamp, kTimeStampLength))
            return false;
        const std::string& fit = query_.firstInconsistent;
        // Once set, marking stays on for this and every later record; it is set even when this
        // record lies outside the period. For the list, a text starting with '0' marks from the
        // first record on.
        if (out.timeStamp == fit || (query_.markAllWhenUnchecked && !fit.empty() && fit[0] == '0'))
            marked_ = true;
        // The block is plain text: it is read over by its length, never scanned for an end.
        if (!ReadPlain(block, kBlockLength))
            return false;
        // Same-layout texts compare in time order; both ends are inclusive.
        if (out.timeStamp < query_.fromText || out.timeStamp > query_.toText) {
            if (!SkipToControl())
                return false;
            continue;
        }
        FieldEnd end = ReadField(out.address, kMaxAddress, true);
        if (end == FieldEnd::EndOfFile)
            return false;
        // Records whose address is the marker are dropped; a field already ended by a control
        // leaves nothing to read over.
        if (out.address == query_.keys.marker) {
            if (end != FieldEnd::Control && !SkipToControl())
                return false;
            continue;
        }
        // The user is read only after a blank, and the message only after the user ended at a
        // blank; fields not reached stay empty.
        if (end == FieldEnd::Blank) {
            end = ReadField(out.user, kMaxUser, true);
            if (end == FieldEnd::EndOfFile)
                return false;
        }
        if (end == FieldEnd::Blank) {
            // The message runs through blanks to a control character; a file ending inside it
            // drops the record.
            if (ReadField(out.message, kMaxMessage, false) == FieldEnd::EndOfFile)
                return false;
        }
        out.marked = marked_;
        return true;
    }
}

} // namespace audit
