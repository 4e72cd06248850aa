// The resource compiler's reader and the binary forms it builds (docs/resources.md): one
// Compiler reads every source of a module and language, checks it, and emits the C++ source.
#pragma once
#include "tools/tslrc/rclexer.h"
#include "tools/tslrc/rcsymbols.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tslrc {

// Resource types, numbered as the window layer's RT_ constants.
constexpr std::uint16_t kRtBitmap = 2, kRtMenu = 4, kRtDialog = 5, kRtString = 6, kRtAccelerator = 9,
                        kRtGroupCursor = 12, kRtGroupIcon = 14, kRtToolbar = 241;

// A resource name or type: a number, or an upper-case text.
struct ResKey {
    // Only the fields of the chosen form are set; the others stay at their defaults.
    bool named = false;
    std::uint16_t id = 0;
    std::u16string name;
    // Numbered keys sort before named ones. The id still takes part in comparing two named keys,
    // so it has to stay zero for those keys to order by name alone.
    bool operator<(const ResKey& o) const { return std::tie(named, id, name) < std::tie(o.named, o.id, o.name); }
};

struct Resource {
    ResKey type, name;
    std::uint16_t language = 0;
    // The finished binary form, built with a Writer.
    std::vector<std::uint8_t> data;
    // EmitCpp prints an empty value as "string table".
    std::string where; // file:line of its statement
};

// Little-endian writer of the binary forms.
struct Writer {
    std::vector<std::uint8_t> b;
    void u8(unsigned v) { b.push_back(std::uint8_t(v)); }
    // Low byte first, so 0x1234 is written as 0x34, 0x12.
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    // Low half first, which gives four little-endian bytes.
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Each UTF-16 unit is followed by a zero terminator, so an empty text still takes two zero
    // bytes.
    void text(const std::u16string& s)
    {
        for (char16_t c : s)
            u16(c);
        u16(0);
    }
    // The 0xFFFF unit stands where a text's first unit would be, and the number follows it.
    void ordinal(unsigned v)
    {
        u16(0xFFFF);
        u16(v);
    }
    // Pads with zero bytes to a multiple of four of the whole buffer, so alignment counts from the
    // start of the resource's data.
    void align4()
    {
        while (b.size() % 4)
            u8(0);
    }
    // Appends the bytes as they are, with no alignment and no terminator.
    void bytes(const std::vector<std::uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

// A control's text or class: a text, or a number.
struct TextOrOrdinal {
    bool isOrdinal = false;
    std::uint16_t ordinal = 0;
    std::u16string text;
    // Writes either the marked ordinal or the terminated text, never both.
    void Write(Writer& w) const
    {
        if (isOrdinal)
            w.ordinal(ordinal);
        else
            w.text(text);
    }
};

struct Control {
    TextOrOrdinal text, cls;
    std::uint32_t id = 0, style = 0, exStyle = 0, helpId = 0;
    // These are kept wide so that expressions can produce any value; the dialog writer keeps only
    // the low 16 bits of each.
    std::int64_t x = 0, y = 0, cx = 0, cy = 0;
};

struct MenuItem {
    bool popup = false, separator = false;
    std::u16string text;
    // The MENU form uses flags; the MENUEX form uses type, state and helpId.
    std::uint32_t id = 0, flags = 0, type = 0, state = 0, helpId = 0;
    std::vector<MenuItem> children;
};

class Compiler {
public:
    // The symbol table starts from the built-in names, and sources add to it.
    explicit Compiler(std::vector<std::string> includeDirs)
        : includeDirs_(std::move(includeDirs)), symbols_(BuiltinSymbols())
    {
    }

    void CompileFile(const std::string& path);
    void Finish();
    std::string EmitCpp(const std::string& module) const;
    const std::set<std::string>& dependencies() const { return deps_; }

private:
    // Reading.
    std::string ReadFile(const std::string& path, Lexer* from, int line);
    std::string FindInclude(const std::string& name, const std::string& fromFile, Lexer& lex, int line);
    void Directive(Lexer& lex, const Token& t);
    void Statement(Lexer& lex);
    // Looks at the next token without consuming it, and compares the keyword without regard to
    // case.
    bool IsKeyword(Lexer& lex, const char* k)
    {
        const Token& t = lex.Peek();
        return t.kind == Token::Ident && EqualsKeyword(t.text, k);
    }
    bool IsPunct(Lexer& lex, const char* p)
    {
        const Token& t = lex.Peek();
        return t.kind == Token::Punct && t.text == p;
    }
    // Consumes the token only when it matches, so optional punctuation costs nothing when it is
    // absent.
    bool Accept(Lexer& lex, const char* p)
    {
        if (IsPunct(lex, p)) {
            lex.Next();
            return true;
        }
        return false;
    }
    // Like Accept, but for a keyword identifier.
    bool AcceptKeyword(Lexer& lex, const char* k)
    {
        if (IsKeyword(lex, k)) {
            lex.Next();
            return true;
        }
        return false;
    }
    void Expect(Lexer& lex, const char* p, const char* after);
    void Begin(Lexer& lex, const char* what);
    bool AtEnd(Lexer& lex);
    std::int64_t Expr(Lexer& lex);
    std::int64_t AddExpr(Lexer& lex);
    std::int64_t Unary(Lexer& lex);
    std::uint32_t Style(Lexer& lex, std::uint32_t base);
    std::u16string String(Lexer& lex, const char* what);
    bool IsNumberStart(Lexer& lex);
    ResKey Name(Lexer& lex);
    void SkipMemoryOptions(Lexer& lex);
    // Used to check that a value fits in 16 bits before it is stored in a 16-bit field; the line
    // given is the one reported.
    std::uint16_t Word(Lexer& lex, std::int64_t v, int line, const char* what);

    // Resources.
    void Dialog(Lexer& lex, const ResKey& name, int line);
    void Controls(Lexer& lex, std::vector<Control>& controls);
    void StringTable(Lexer& lex, int line);
    void Menu(Lexer& lex, const ResKey& name, int line, bool extended);
    std::vector<MenuItem> MenuItems(Lexer& lex, bool extended);
    void Accelerators(Lexer& lex, const ResKey& name, int line);
    void Toolbar(Lexer& lex, const ResKey& name, int line);
    void Image(Lexer& lex, const ResKey& name, int line, std::uint16_t type);
    void Add(Lexer& lex, int line, std::uint16_t type, const ResKey& name, std::vector<std::uint8_t> data);

    std::vector<std::string> includeDirs_;
    // Maps symbol names to their numeric values, for use in expressions.
    std::map<std::string, std::int64_t> symbols_;
    std::set<std::string> deps_;
    std::vector<std::string> includeStack_;
    std::uint16_t language_ = 0;
    std::vector<Resource> resources_;
    // String tables: language -> id -> text and where it was defined.
    std::map<std::uint16_t, std::map<std::uint16_t, std::pair<std::u16string, std::string>>> strings_;
};

// "file:line" of a statement, for messages and the emitted source's comments.
std::string Where(const Lexer& lex, int line);

} // namespace tslrc
