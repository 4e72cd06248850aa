// Reading: expressions, directives, includes, statements and string tables.
#include "tools/tslrc/rccompiler.h"

#include "platform/text.h"
#include "platform/uibase/styles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tsl::ui;

namespace tslrc {

// Gives "file:line", which is kept with each resource so a duplicate can name where the first one
// was.
std::string Where(const Lexer& lex, int line)
{
    return lex.file() + ":" + std::to_string(line);
}

// Fails at the next token's line when p is not there. Like every Fail call here, it is not
// expected to return, since Unary and FindInclude have no return after theirs.
void Compiler::Expect(Lexer& lex, const char* p, const char* after)
{
    if (!Accept(lex, p))
        lex.Fail(lex.Peek().line, std::string("expected '") + p + "' " + after);
}

// Either a brace or the BEGIN keyword opens a block, and AtEnd takes either closer, so the two
// forms may be mixed.
void Compiler::Begin(Lexer& lex, const char* what)
{
    if (!Accept(lex, "{") && !AcceptKeyword(lex, "BEGIN"))
        lex.Fail(lex.Peek().line, std::string("expected BEGIN of ") + what);
}

// Consumes the closer when present. A file that ends first fails instead of leaving the caller's
// loop running forever.
bool Compiler::AtEnd(Lexer& lex)
{
    if (Accept(lex, "}") || AcceptKeyword(lex, "END"))
        return true;
    if (lex.Peek().kind == Token::End)
        lex.Fail(lex.Peek().line, "file ends before END");
    return false;
}

// | and & share the lowest level and bind left to right, below + and -: "1 | 2 & 2" is (1|2)&2 =
// 2, and "1 + 2 | 4" is 7. There is no multiplication or division.
std::int64_t Compiler::Expr(Lexer& lex)
{
    std::int64_t v = AddExpr(lex);
    for (;;) {
        if (Accept(lex, "|"))
            v |= AddExpr(lex);
        else if (Accept(lex, "&"))
            v &= AddExpr(lex);
        else
            return v;
    }
}

std::int64_t Compiler::AddExpr(Lexer& lex)
{
    std::int64_t v = Unary(lex);
    for (;;) {
        if (Accept(lex, "+"))
            v += Unary(lex);
        else if (Accept(lex, "-"))
            v -= Unary(lex);
        else
            return v;
    }
}

// ~ complements as a 32-bit value and returns it as non-negative, so ~0 is 4294967295, not -1. An
// identifier must be a symbol from an earlier #define.
std::int64_t Compiler::Unary(Lexer& lex)
{
    if (Accept(lex, "-"))
        return -Unary(lex);
    if (Accept(lex, "~"))
        return std::int64_t(~std::uint32_t(Unary(lex)));
    if (Accept(lex, "(")) {
        std::int64_t v = Expr(lex);
        Expect(lex, ")", "to close the parenthesis");
        return v;
    }
    Token t = lex.Next();
    if (t.kind == Token::Number)
        return t.number;
    if (t.kind == Token::Ident) {
        auto it = symbols_.find(t.text);
        if (it == symbols_.end())
            lex.Fail(t.line, "unknown symbol " + t.text);
        return it->second;
    }
    if (t.kind == Token::End)
        lex.Fail(t.line, "file ends where a number was expected");
    lex.Fail(t.line,
             "expected a number, found " + (t.kind == Token::String ? std::string("a string") : "'" + t.text + "'"));
}

// A style: the base bits, each "| term" adds bits and each "| NOT term" removes them.
std::uint32_t Compiler::Style(Lexer& lex, std::uint32_t base)
{
    // Terms are read with AddExpr, not Expr, so each | here separates terms rather than acting as
    // an operator: base 0x10 with "0x1 | NOT 0x10" gives 0x1.
    std::uint32_t v = base;
    do {
        bool remove = AcceptKeyword(lex, "NOT");
        std::uint32_t term = std::uint32_t(AddExpr(lex));
        if (remove)
            v &= ~term;
        else
            v |= term;
    } while (Accept(lex, "|"));
    return v;
}

std::u16string Compiler::String(Lexer& lex, const char* what)
{
    if (lex.Peek().kind != Token::String)
        lex.Fail(lex.Peek().line, std::string("expected a string for ") + what);
    std::u16string s = lex.Next().string;
    while (lex.Peek().kind == Token::String) // adjacent literals join
        s += lex.Next().string;
    return s;
}

// Lets Name tell a numeric id from a text name by looking at the next token only; an identifier
// counts as a number only when it is a defined symbol.
bool Compiler::IsNumberStart(Lexer& lex)
{
    const Token& t = lex.Peek();
    return t.kind == Token::Number || (t.kind == Token::Punct && (t.text == "(" || t.text == "-" || t.text == "~")) ||
           (t.kind == Token::Ident && symbols_.count(t.text));
}

// Checks that v fits 0..65535 and otherwise fails with what and the value. line is the statement's
// line, not the current token's.
std::uint16_t Compiler::Word(Lexer& lex, std::int64_t v, int line, const char* what)
{
    if (v < 0 || v > 0xFFFF)
        lex.Fail(line, std::string(what) + " " + std::to_string(v) + " does not fit 16 bits");
    return std::uint16_t(v);
}

// A resource name: a number (or a defined symbol), else the identifier as an upper-case text.
ResKey Compiler::Name(Lexer& lex)
{
    // A quoted name is upper-cased in its ASCII letters only, after conversion to narrow text and
    // back; a bare identifier such as myIcon becomes MYICON.
    ResKey k;
    int line = lex.Peek().line;
    if (lex.Peek().kind == Token::String) {
        k.named = true;
        k.name = tsl::ToUtf16(tsl::NarrowToWide(tsl::AsciiUpper(tsl::WideToNarrow(tsl::FromUtf16(lex.Next().string)))));
        return k;
    }
    if (IsNumberStart(lex)) {
        k.id = Word(lex, Expr(lex), line, "resource id");
        return k;
    }
    Token t = lex.Next();
    if (t.kind != Token::Ident)
        lex.Fail(t.line, "expected a resource name or statement, found '" + t.text + "'");
    k.named = true;
    for (char c : tsl::AsciiUpper(t.text))
        k.name.push_back(char16_t(c));
    return k;
}

void Compiler::SkipMemoryOptions(Lexer& lex)
{
    // These keywords are skipped in any order and number, looping until a pass accepts none; they
    // do not change the output.
    static const char* const kOptions[] = {"DISCARDABLE", "MOVEABLE", "FIXED",     "PURE",
                                           "IMPURE",      "PRELOAD",  "LOADONCALL"};
    for (bool again = true; again;) {
        again = false;
        for (const char* o : kOptions)
            if (AcceptKeyword(lex, o))
                again = true;
    }
}

std::string Compiler::ReadFile(const std::string& path, Lexer* from, int line)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (from)
            from->Fail(line, "cannot read " + path);
        throw RcError(path, 0, "cannot read the file");
    }
    std::ostringstream s;
    s << in.rdbuf();
    deps_.insert(fs::absolute(path).lexically_normal().string());
    return s.str();
}

std::string Compiler::FindInclude(const std::string& name, const std::string& fromFile, Lexer& lex, int line)
{
    // The including file's folder is searched first, then includeDirs_ in order; the first path
    // that exists wins.
    std::vector<fs::path> dirs{fs::path(fromFile).parent_path()};
    for (auto& d : includeDirs_)
        dirs.emplace_back(d);
    for (auto& d : dirs) {
        fs::path p = d / name;
        if (fs::exists(p))
            return p.string();
    }
    lex.Fail(line, "include file " + name + " not found");
}

void Compiler::Directive(Lexer& lex, const Token& t)
{
    // The first word of the token's text picks the directive, and in then holds the rest of the
    // line.
    std::istringstream in(t.text);
    std::string word;
    in >> word;
    if (word == "include") {
        std::string rest;
        std::getline(in, rest);
        size_t a = rest.find_first_not_of(" \t");
        if (a != std::string::npos && rest[a] == '<')
            return; // system headers: their names are built in
        size_t b = a == std::string::npos ? a : rest.find('"', a + 1);
        if (a == std::string::npos || rest[a] != '"' || b == std::string::npos)
            lex.Fail(t.line, "#include needs a \"file\"");
        std::string path = FindInclude(rest.substr(a + 1, b - a - 1), lex.file(), lex, t.line);
        // A path already being included, or a stack of more than 20 entries, fails, which stops
        // include cycles.
        if (std::count(includeStack_.begin(), includeStack_.end(), path) || includeStack_.size() > 20)
            lex.Fail(t.line, "#include of " + path + " nests too deeply");
        includeStack_.push_back(path);
        // The included file may hold only directives. Each is handled with the inner lexer, so a
        // nested #include is found relative to the included file and its errors name that file.
        Lexer inner(path, ReadFile(path, &lex, t.line));
        for (;;) {
            const Token& n = inner.Peek();
            if (n.kind == Token::End)
                break;
            if (n.kind != Token::Directive)
                inner.Fail(n.line, "an included file holds only #define lines");
            Token d = inner.Next();
            Directive(inner, d);
        }
        includeStack_.pop_back();
    } else if (word == "define") {
        std::string name, value;
        in >> name;
        std::getline(in, value);
        if (name.empty())
            lex.Fail(t.line, "#define without a name");
        if (name.find('(') != std::string::npos)
            lex.Fail(t.line, "#define with arguments is not supported");
        if (value.find_first_not_of(" \t\r") == std::string::npos)
            return; // an include guard
        // The value is parsed with the full expression grammar and the symbols defined so far, so
        // #define B (A + 1) works after A. A lexer started at t.line keeps error lines right, and
        // leftover tokens make the define fail.
        Lexer valueLex(lex.file(), value, t.line);
        std::int64_t v = Expr(valueLex);
        if (valueLex.Peek().kind != Token::End)
            lex.Fail(t.line, "#define " + name + " is not a number");
        // A later #define of the same name replaces the value.
        symbols_[name] = v;
    } else if (word == "undef") {
        std::string name;
        in >> name;
        // Removing an unknown name does nothing.
        symbols_.erase(name);
    } else if (word == "pragma" || word == "ifndef" || word == "ifdef" || word == "endif") {
        // Include guards and pragmas: nothing to do (conditions are not evaluated).
    } else {
        lex.Fail(t.line, "#" + word + " is not supported (only #include and #define)");
    }
}

// language_ is reset for each file, while symbols_, resources_, strings_ and deps_ are kept, so
// files compiled by one Compiler share definitions and are checked together for duplicates.
void Compiler::CompileFile(const std::string& path)
{
    Lexer lex(path, ReadFile(path, nullptr, 0));
    language_ = 0;
    includeStack_ = {fs::absolute(path).string()};
    while (lex.Peek().kind != Token::End)
        Statement(lex);
}

void Compiler::Statement(Lexer& lex)
{
    if (lex.Peek().kind == Token::Directive) {
        Token t = lex.Next();
        Directive(lex, t);
        return;
    }
    int line = lex.Peek().line;
    // LANGUAGE a, b stores (b << 10) | a, so LANGUAGE 7, 1 gives 1031; a lone value is taken as it
    // is. The result must fit 16 bits and applies to all later resources of the file.
    if (AcceptKeyword(lex, "LANGUAGE")) {
        std::int64_t a = Expr(lex);
        std::int64_t lang = a;
        if (Accept(lex, ","))
            lang = (Expr(lex) << 10) | a;
        language_ = Word(lex, lang, line, "language");
        return;
    }
    if (AcceptKeyword(lex, "STRINGTABLE")) {
        StringTable(lex, line);
        return;
    }
    // Any other statement is a name followed by a type keyword, matched below with EqualsKeyword.
    ResKey name = Name(lex);
    Token kind = lex.Next();
    if (kind.kind != Token::Ident)
        lex.Fail(kind.line, "expected a resource type after the name, found '" + kind.text + "'");
    const std::string& k = kind.text;
    if (EqualsKeyword(k, "DIALOGEX"))
        Dialog(lex, name, line);
    else if (EqualsKeyword(k, "MENU"))
        Menu(lex, name, line, false);
    else if (EqualsKeyword(k, "MENUEX"))
        Menu(lex, name, line, true);
    else if (EqualsKeyword(k, "ACCELERATORS"))
        Accelerators(lex, name, line);
    else if (EqualsKeyword(k, "TOOLBAR"))
        Toolbar(lex, name, line);
    else if (EqualsKeyword(k, "ICON"))
        Image(lex, name, line, kRtGroupIcon);
    else if (EqualsKeyword(k, "CURSOR"))
        Image(lex, name, line, kRtGroupCursor);
    else if (EqualsKeyword(k, "BITMAP"))
        Image(lex, name, line, kRtBitmap);
    else if (EqualsKeyword(k, "DIALOG"))
        lex.Fail(kind.line, "DIALOG (the classic form) is not supported; write DIALOGEX");
    else
        lex.Fail(kind.line, "unknown resource type " + k);
}

void Compiler::Add(Lexer& lex, int line, std::uint16_t type, const ResKey& name, std::vector<std::uint8_t> data)
{
    Resource r;
    r.type.id = type;
    r.name = name;
    r.language = language_;
    r.data = std::move(data);
    r.where = Where(lex, line);
    // Two keys are equal when neither orders before the other; the linear scan fails on the second
    // definition with the same type, name and language, and names the first.
    for (const Resource& o : resources_)
        if (!(o.type < r.type) && !(r.type < o.type) && !(o.name < r.name) && !(r.name < o.name) &&
            o.language == r.language)
            lex.Fail(line, "resource defined twice for language " + std::to_string(r.language) + " (first at " +
                               o.where + ")");
    resources_.push_back(std::move(r));
}

void Compiler::StringTable(Lexer& lex, int line)
{
    (void)line;
    SkipMemoryOptions(lex);
    Begin(lex, "STRINGTABLE");
    // Entries collect per language in strings_ and become resources only in Finish. The comma
    // after the id is optional, and a repeated id within one language fails.
    auto& table = strings_[language_];
    while (!AtEnd(lex)) {
        int l = lex.Peek().line;
        std::uint16_t id = Word(lex, Expr(lex), l, "string id");
        Accept(lex, ",");
        std::u16string text = String(lex, "the string table entry");
        auto [it, fresh] = table.try_emplace(id, text, Where(lex, l));
        if (!fresh)
            lex.Fail(l, "string " + std::to_string(id) + " defined twice (first at " + it->second.second + ")");
    }
}

// Turns the string tables gathered over all compiled files into resources; these blocks bypass
// Add's duplicate check and carry no location.
void Compiler::Finish()
{
    // String tables become blocks of 16: string n is entry n % 16 of block n / 16 + 1.
    for (auto& [lang, table] : strings_) {
        // std::map emits the blocks of each language in ascending id order.
        std::map<unsigned, std::vector<const std::u16string*>> blocks;
        for (auto& [id, entry] : table) {
            // String 35 lands in block 3 as entry 3. block.resize pads a new block to 16 null
            // slots and leaves a filled block unchanged.
            auto& block = blocks[id / 16u + 1];
            block.resize(16, nullptr);
            block[id % 16] = &entry.first;
        }
        for (auto& [blockId, block] : blocks) {
            Writer w;
            for (const std::u16string* s : block) {
                // Each slot is a 16-bit length followed by that many UTF-16 units; an empty slot
                // is a lone 0.
                w.u16(s ? unsigned(s->size()) : 0);
                if (s)
                    for (char16_t c : *s)
                        w.u16(c);
            }
            Resource r;
            r.type.id = kRtString;
            r.name.id = std::uint16_t(blockId);
            r.language = lang;
            r.data = std::move(w.b);
            resources_.push_back(std::move(r));
        }
    }
}

} // namespace tslrc
