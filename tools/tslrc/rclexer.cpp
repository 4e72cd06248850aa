/*
 * Turns resource source text into tokens: identifiers, numbers, quoted strings, single punctuation
 * characters, and whole preprocessor lines as directive tokens. Peek scans one token ahead and
 * caches it, and Next hands out that cached token before scanning again, which gives the parser
 * one token of lookahead. Skipping whitespace and comments keeps the line counter and the
 * at-line-start flag current, and each token records the line it begins on. Every error goes
 * through Fail with a line number.
 */
#include "tools/tslrc/rclexer.h"

#include "platform/text.h"

#include <cctype>

namespace tslrc {

// Compares without regard to case.
bool EqualsKeyword(const std::string& a, const char* keyword)
{
    return tsl::EqualsNoCase(a, keyword);
}

Lexer::Lexer(std::string file, std::string text, int firstLine)
    : file_(std::move(file)), text_(std::move(text)), line_(firstLine)
{
    // A UTF-8 byte-order mark at the start is no text.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos_ = 3;
}

const Token& Lexer::Peek()
{
    if (!havePeek_) {
        peek_ = Scan();
        havePeek_ = true;
    }
    return peek_;
}

Token Lexer::Next()
{
    if (havePeek_) {
        havePeek_ = false;
        // Moving out of the cache is harmless, because clearing havePeek_ means it is rescanned
        // before it is read again.
        return std::move(peek_);
    }
    return Scan();
}

void Lexer::SkipSpaceAndComments()
{
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        // Only a newline sets atLineStart_, so a '#' after spaces on a new line still starts a
        // directive.
        if (c == '\n') {
            ++line_;
            ++pos_;
            atLineStart_ = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (text_.compare(pos_, 2, "//") == 0) {
            // Stops at the newline and leaves it for the branch above to count.
            while (pos_ < text_.size() && text_[pos_] != '\n')
                ++pos_;
        } else if (text_.compare(pos_, 2, "/*") == 0) {
            int startLine = line_;
            // Newlines inside the comment are counted to keep line numbers right. An unclosed
            // comment is reported at the line where it starts.
            size_t end = text_.find("*/", pos_ + 2);
            if (end == std::string::npos)
                Fail(startLine, "comment is not closed");
            for (size_t i = pos_; i < end; ++i)
                if (text_[i] == '\n')
                    ++line_;
            pos_ = end + 2;
        } else {
            return;
        }
    }
}

Token Lexer::Scan()
{
    SkipSpaceAndComments();
    Token t;
    t.line = line_;
    // At the end of the text, the token keeps its default kind and carries the current line.
    if (pos_ >= text_.size())
        return t;
    char c = text_[pos_];
    // The token text is the rest of the line after '#', cut at any // comment. The newline is left
    // in place so it is still counted.
    if (c == '#' && atLineStart_) {
        size_t end = text_.find('\n', pos_);
        if (end == std::string::npos)
            end = text_.size();
        t.kind = Token::Directive;
        t.text = text_.substr(pos_ + 1, end - pos_ - 1);
        size_t comment = t.text.find("//");
        if (comment != std::string::npos)
            t.text.resize(comment);
        pos_ = end;
        return t;
    }
    // Any other token means the next '#' on this line is no directive.
    atLineStart_ = false;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        t.kind = Token::Ident;
        t.text = text_.substr(start, pos_ - start);
        return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t start = pos_;
        int base = 10;
        if (c == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
            base = 16;
            pos_ += 2;
        }
        std::uint64_t value = 0;
        size_t digits = 0;
        for (; pos_ < text_.size(); ++pos_) {
            char d = text_[pos_];
            int v = base == 16 ? tsl::HexDigitValue(d) : (std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : -1);
            if (v < 0)
                break;
            value = value * std::uint64_t(base) + std::uint64_t(v);
            // Checked after each digit, so a value is rejected before the 64-bit sum can wrap:
            // 4294967296 fails on its last digit.
            if (value > 0xFFFFFFFFull)
                Fail(line_, "number " + text_.substr(start, pos_ + 1 - start) + "... does not fit 32 bits");
            ++digits;
        }
        // This happens only for a bare "0x".
        if (digits == 0)
            Fail(line_, "hexadecimal number without digits");
        // Any run of L, l, U and u suffixes is skipped.
        while (pos_ < text_.size() &&
               (text_[pos_] == 'L' || text_[pos_] == 'l' || text_[pos_] == 'U' || text_[pos_] == 'u'))
            ++pos_;
        // A letter or underscore right after the number, as in "12ab", is rejected.
        if (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            Fail(line_, "malformed number " + text_.substr(start, pos_ + 1 - start));
        t.kind = Token::Number;
        t.number = std::int64_t(value);
        t.text = text_.substr(start, pos_ - start);
        return t;
    }
    if (c == '"') {
        ++pos_;
        std::string bytes;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                Fail(t.line, "string is not closed on its line");
            char s = text_[pos_++];
            if (s == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') { // "" stands for one quote
                    bytes += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (s != '\\') {
                bytes += s;
                continue;
            }
            if (pos_ >= text_.size())
                Fail(t.line, "string is not closed on its line");
            char e = text_[pos_++];
            switch (e) {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'r': bytes += '\r'; break;
            case 'a': bytes += '\b'; break; // right-aligns the rest of a menu text
            case '0': bytes += '\0'; break;
            case '\\': bytes += '\\'; break;
            case '"': bytes += '"'; break;
            case 'x': {
                int v = 0, n = 0;
                // Reads up to four hex digits, so \x41 gives 'A'. The character is added as narrow
                // text, and the check below decodes it together with the rest of the string.
                while (n < 4 && pos_ < text_.size() && tsl::HexDigitValue(text_[pos_]) >= 0)
                    v = v * 16 + tsl::HexDigitValue(text_[pos_++]), ++n;
                if (n == 0)
                    Fail(t.line, "\\x without hexadecimal digits");
                // Up to four hexadecimal digits: the character of that number.
                std::wstring one(1, wchar_t(v));
                bytes += tsl::WideToNarrow(one);
                break;
            }
            default: Fail(t.line, std::string("unknown escape \\") + e + " in string");
            }
        }
        // The collected bytes must be valid UTF-8 and are stored as UTF-16.
        auto wide = tsl::DecodeUtf8(bytes);
        if (!wide)
            Fail(t.line, "string is not valid UTF-8");
        t.kind = Token::String;
        t.string = tsl::ToUtf16(*wide);
        return t;
    }
    ++pos_;
    t.kind = Token::Punct;
    t.text = std::string(1, c);
    // Only these characters are punctuation; any other is rejected after pos_ has already moved
    // past it.
    if (std::string_view(",|(){}+-~&").find(c) == std::string_view::npos)
        Fail(t.line, std::string("unexpected character '") + c + "'");
    return t;
}

} // namespace tslrc
