// Tokens of the resource source text: identifiers, numbers, strings, punctuation and
// preprocessor lines, each with the line it starts on.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tslrc {

// An error in a source file, reported as "file:line: error: text".
struct RcError : std::runtime_error {
    RcError(std::string f, int l, const std::string& what) : std::runtime_error(what), file(std::move(f)), line(l) {}
    std::string file;
    int line;
};

struct Token {
    enum Kind { End, Ident, Number, String, Punct, Directive };
    Kind kind = End;
    std::string text;      // identifier, punctuation, directive line (without '#'), raw number
    std::u16string string; // a string literal's value in UTF-16
    std::int64_t number = 0;
    int line = 0;
};

class Lexer {
public:
    Lexer(std::string file, std::string text, int firstLine = 1);

    const Token& Peek();
    Token Next();
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    [[noreturn]] void Fail(int line, const std::string& what) const { throw RcError(file_, line, what); }

private:
    Token Scan();
    void SkipSpaceAndComments();

    std::string file_;
    std::string text_;
    size_t pos_ = 0;
    int line_;
    bool atLineStart_ = true;
    bool havePeek_ = false;
    Token peek_;
};

bool EqualsKeyword(const std::string& a, const char* keyword);

} // namespace tslrc
