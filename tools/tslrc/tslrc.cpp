// tslrc: compiles resource sources (a readable .rc-like text, one per module and language)
// into a C++ source that registers the binary resources with the window layer at load time.
// The source language and what is emitted are described in docs/resources.md.
//
//   tslrc --module <name> --output <file.cpp> [--depfile <file.d>] [-I <dir>]... <source.rc>...
#include "tools/tslrc/rclexer.h"
#include "tools/tslrc/rcsymbols.h"

#include "platform/atomicfile.h"
#include "platform/text.h"
#include "platform/uibase/styles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace tsl::ui;

namespace tslrc {
namespace {

// Resource types, numbered as the window layer's RT_ constants.
constexpr std::uint16_t kRtBitmap = 2, kRtMenu = 4, kRtDialog = 5, kRtString = 6, kRtAccelerator = 9,
                        kRtGroupCursor = 12, kRtGroupIcon = 14, kRtToolbar = 241;

// A resource name or type: a number, or an upper-case text.
struct ResKey {
    bool named = false;
    std::uint16_t id = 0;
    std::u16string name;
    bool operator<(const ResKey& o) const { return std::tie(named, id, name) < std::tie(o.named, o.id, o.name); }
};

struct Resource {
    ResKey type, name;
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
    std::string where; // file:line of its statement
};

// Little-endian writer of the binary forms.
struct Writer {
    std::vector<std::uint8_t> b;
    void u8(unsigned v) { b.push_back(std::uint8_t(v)); }
    void u16(unsigned v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void text(const std::u16string& s)
    {
        for (char16_t c : s)
            u16(c);
        u16(0);
    }
    void ordinal(unsigned v)
    {
        u16(0xFFFF);
        u16(v);
    }
    void align4()
    {
        while (b.size() % 4)
            u8(0);
    }
    void bytes(const std::vector<std::uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

// A control's text or class: a text, or a number.
struct TextOrOrdinal {
    bool isOrdinal = false;
    std::uint16_t ordinal = 0;
    std::u16string text;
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
    std::int64_t x = 0, y = 0, cx = 0, cy = 0;
};

struct MenuItem {
    bool popup = false, separator = false;
    std::u16string text;
    std::uint32_t id = 0, flags = 0, type = 0, state = 0, helpId = 0;
    std::vector<MenuItem> children;
};

class Compiler {
public:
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
    bool Accept(Lexer& lex, const char* p)
    {
        if (IsPunct(lex, p)) {
            lex.Next();
            return true;
        }
        return false;
    }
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
    std::map<std::string, std::int64_t> symbols_;
    std::set<std::string> deps_;
    std::vector<std::string> includeStack_;
    std::uint16_t language_ = 0;
    std::vector<Resource> resources_;
    // String tables: language -> id -> text and where it was defined.
    std::map<std::uint16_t, std::map<std::uint16_t, std::pair<std::u16string, std::string>>> strings_;
};

std::string Where(const Lexer& lex, int line)
{
    return lex.file() + ":" + std::to_string(line);
}

void Compiler::Expect(Lexer& lex, const char* p, const char* after)
{
    if (!Accept(lex, p))
        lex.Fail(lex.Peek().line, std::string("expected '") + p + "' " + after);
}

void Compiler::Begin(Lexer& lex, const char* what)
{
    if (!Accept(lex, "{") && !AcceptKeyword(lex, "BEGIN"))
        lex.Fail(lex.Peek().line, std::string("expected BEGIN of ") + what);
}

bool Compiler::AtEnd(Lexer& lex)
{
    if (Accept(lex, "}") || AcceptKeyword(lex, "END"))
        return true;
    if (lex.Peek().kind == Token::End)
        lex.Fail(lex.Peek().line, "file ends before END");
    return false;
}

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

bool Compiler::IsNumberStart(Lexer& lex)
{
    const Token& t = lex.Peek();
    return t.kind == Token::Number || (t.kind == Token::Punct && (t.text == "(" || t.text == "-" || t.text == "~")) ||
           (t.kind == Token::Ident && symbols_.count(t.text));
}

std::uint16_t Compiler::Word(Lexer& lex, std::int64_t v, int line, const char* what)
{
    if (v < 0 || v > 0xFFFF)
        lex.Fail(line, std::string(what) + " " + std::to_string(v) + " does not fit 16 bits");
    return std::uint16_t(v);
}

// A resource name: a number (or a defined symbol), else the identifier as an upper-case text.
ResKey Compiler::Name(Lexer& lex)
{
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
        if (std::count(includeStack_.begin(), includeStack_.end(), path) || includeStack_.size() > 20)
            lex.Fail(t.line, "#include of " + path + " nests too deeply");
        includeStack_.push_back(path);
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
        Lexer valueLex(lex.file(), value, t.line);
        std::int64_t v = Expr(valueLex);
        if (valueLex.Peek().kind != Token::End)
            lex.Fail(t.line, "#define " + name + " is not a number");
        symbols_[name] = v;
    } else if (word == "undef") {
        std::string name;
        in >> name;
        symbols_.erase(name);
    } else if (word == "pragma" || word == "ifndef" || word == "ifdef" || word == "endif") {
        // Include guards and pragmas: nothing to do (conditions are not evaluated).
    } else {
        lex.Fail(t.line, "#" + word + " is not supported (only #include and #define)");
    }
}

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

// DIALOGEX name x, y, cx, cy [, help id] / options / BEGIN controls END
void Compiler::Dialog(Lexer& lex, const ResKey& name, int line)
{
    SkipMemoryOptions(lex);
    std::int64_t box[4];
    for (int i = 0; i < 4; ++i) {
        if (i)
            Expect(lex, ",", "between the dialog's coordinates");
        box[i] = Expr(lex);
    }
    std::uint32_t helpId = 0;
    if (Accept(lex, ","))
        helpId = std::uint32_t(Expr(lex));
    std::optional<std::uint32_t> style;
    std::uint32_t exStyle = 0;
    bool caption = false, font = false;
    std::u16string title, face;
    TextOrOrdinal menu, cls;
    bool hasMenu = false, hasClass = false;
    std::int64_t pointSize = 0, weight = 0, italic = 0, charset = 1;
    for (;;) {
        if (AcceptKeyword(lex, "STYLE"))
            style = Style(lex, 0);
        else if (AcceptKeyword(lex, "EXSTYLE"))
            exStyle = Style(lex, 0);
        else if (AcceptKeyword(lex, "CAPTION")) {
            title = String(lex, "CAPTION");
            caption = true;
        } else if (AcceptKeyword(lex, "FONT")) {
            int l = lex.Peek().line;
            pointSize = Expr(lex);
            if (pointSize < -32768 || pointSize > 0xFFFF)
                lex.Fail(l, "font size does not fit 16 bits");
            Expect(lex, ",", "after the font size");
            face = String(lex, "the font face");
            if (Accept(lex, ",")) {
                weight = Expr(lex);
                if (Accept(lex, ",")) {
                    italic = Expr(lex);
                    if (Accept(lex, ","))
                        charset = Expr(lex);
                }
            }
            font = true;
        } else if (AcceptKeyword(lex, "MENU")) {
            ResKey m = Name(lex);
            menu.isOrdinal = !m.named;
            menu.ordinal = m.id;
            menu.text = m.name;
            hasMenu = true;
        } else if (AcceptKeyword(lex, "CLASS")) {
            if (lex.Peek().kind == Token::String)
                cls.text = String(lex, "CLASS");
            else {
                int l = lex.Peek().line;
                cls.isOrdinal = true;
                cls.ordinal = Word(lex, Expr(lex), l, "class");
            }
            hasClass = true;
        } else if (AcceptKeyword(lex, "LANGUAGE")) {
            lex.Fail(lex.Peek().line, "LANGUAGE belongs before the resource, once per file");
        } else {
            break;
        }
    }
    std::vector<Control> controls;
    Begin(lex, "the dialog's controls");
    Controls(lex, controls);
    if (controls.size() > 0xFFFF)
        lex.Fail(line, "too many controls");

    std::uint32_t s = style.value_or(WS_POPUP | WS_BORDER | WS_SYSMENU);
    if (caption)
        s |= WS_CAPTION;
    if (font)
        s |= DS_SETFONT;
    Writer w;
    w.u16(1);
    w.u16(0xFFFF);
    w.u32(helpId);
    w.u32(exStyle);
    w.u32(s);
    w.u16(unsigned(controls.size()));
    for (std::int64_t v : box)
        w.u16(unsigned(v & 0xFFFF));
    if (hasMenu)
        menu.Write(w);
    else
        w.u16(0);
    if (hasClass)
        cls.Write(w);
    else
        w.u16(0);
    w.text(title);
    if (s & DS_SETFONT) {
        w.u16(unsigned(pointSize & 0xFFFF));
        w.u16(unsigned(weight));
        w.u8(unsigned(italic));
        w.u8(unsigned(charset));
        w.text(face);
    }
    for (const Control& c : controls) {
        w.align4();
        w.u32(c.helpId);
        w.u32(c.exStyle);
        w.u32(c.style);
        for (std::int64_t v : {c.x, c.y, c.cx, c.cy})
            w.u16(unsigned(v & 0xFFFF));
        w.u32(c.id);
        c.cls.Write(w);
        c.text.Write(w);
        w.u16(0); // no creation data
    }
    Add(lex, line, kRtDialog, name, std::move(w.b));
}

void Compiler::Controls(Lexer& lex, std::vector<Control>& controls)
{
    struct Kind {
        const char* keyword;
        std::uint16_t atom;  // predefined class, 0 for CONTROL
        std::uint32_t style; // default bits besides WS_CHILD | WS_VISIBLE
        bool hasText;
    };
    static const Kind kKinds[] = {
        {"CONTROL", 0, 0, true},
        {"LTEXT", CLASS_STATIC, SS_LEFT | WS_GROUP, true},
        {"CTEXT", CLASS_STATIC, SS_CENTER | WS_GROUP, true},
        {"RTEXT", CLASS_STATIC, SS_RIGHT | WS_GROUP, true},
        {"ICON", CLASS_STATIC, SS_ICON, true},
        {"PUSHBUTTON", CLASS_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, true},
        {"DEFPUSHBUTTON", CLASS_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"CHECKBOX", CLASS_BUTTON, BS_CHECKBOX | WS_TABSTOP, true},
        {"AUTOCHECKBOX", CLASS_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, true},
        {"STATE3", CLASS_BUTTON, BS_3STATE | WS_TABSTOP, true},
        {"AUTO3STATE", CLASS_BUTTON, BS_AUTO3STATE | WS_TABSTOP, true},
        {"RADIOBUTTON", CLASS_BUTTON, BS_RADIOBUTTON, true},
        {"AUTORADIOBUTTON", CLASS_BUTTON, BS_AUTORADIOBUTTON, true},
        {"GROUPBOX", CLASS_BUTTON, BS_GROUPBOX, true},
        {"EDITTEXT", CLASS_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        {"COMBOBOX", CLASS_COMBOBOX, CBS_SIMPLE | WS_TABSTOP, false},
        {"LISTBOX", CLASS_LISTBOX, LBS_NOTIFY | WS_BORDER, false},
        {"SCROLLBAR", CLASS_SCROLLBAR, SBS_HORZ, false},
    };
    static const std::pair<const char*, std::uint16_t> kClassNames[] = {
        {"BUTTON", CLASS_BUTTON},   {"EDIT", CLASS_EDIT},           {"STATIC", CLASS_STATIC},
        {"LISTBOX", CLASS_LISTBOX}, {"SCROLLBAR", CLASS_SCROLLBAR}, {"COMBOBOX", CLASS_COMBOBOX},
    };
    while (!AtEnd(lex)) {
        Token kw = lex.Next();
        const Kind* kind = nullptr;
        if (kw.kind == Token::Ident)
            for (const Kind& k : kKinds)
                if (EqualsKeyword(kw.text, k.keyword))
                    kind = &k;
        if (!kind)
            lex.Fail(kw.line, "unknown control statement '" + kw.text + "'");
        Control c;
        const bool isControl = kind->atom == 0;
        const bool isIcon = EqualsKeyword(kw.text, "ICON");
        if (kind->hasText) {
            if (lex.Peek().kind == Token::String) {
                c.text.text = String(lex, "the control text");
            } else {
                int l = lex.Peek().line;
                c.text.isOrdinal = true;
                c.text.ordinal = Word(lex, Expr(lex), l, "control text ordinal");
            }
            Expect(lex, ",", "after the control text");
        }
        c.id = std::uint32_t(Expr(lex));
        Expect(lex, ",", "after the control id");
        std::uint32_t base = WS_CHILD | WS_VISIBLE | kind->style;
        if (isControl) {
            if (lex.Peek().kind == Token::String) {
                std::u16string name = String(lex, "the class");
                std::string upper = tsl::AsciiUpper(tsl::WideToNarrow(tsl::FromUtf16(name)));
                c.cls.text = name;
                for (auto& [n, atom] : kClassNames)
                    if (upper == n) {
                        c.cls.isOrdinal = true;
                        c.cls.ordinal = atom;
                    }
            } else {
                Token cl = lex.Next();
                for (auto& [n, atom] : kClassNames)
                    if (cl.kind == Token::Ident && EqualsKeyword(cl.text, n)) {
                        c.cls.isOrdinal = true;
                        c.cls.ordinal = atom;
                    }
                if (!c.cls.isOrdinal)
                    lex.Fail(cl.line, "expected a class name after the control id");
            }
            Expect(lex, ",", "after the class");
            c.style = Style(lex, base);
            Expect(lex, ",", "after the style");
        } else {
            c.cls.isOrdinal = true;
            c.cls.ordinal = kind->atom;
            c.style = base;
        }
        std::int64_t* box[4] = {&c.x, &c.y, &c.cx, &c.cy};
        int needed = isIcon ? 2 : 4;
        for (int i = 0; i < 4; ++i) {
            if (i >= needed && !IsPunct(lex, ","))
                break;
            if (i)
                Expect(lex, ",", "between the control's coordinates");
            *box[i] = Expr(lex);
        }
        if (!isControl && Accept(lex, ","))
            c.style = Style(lex, base);
        if (Accept(lex, ","))
            c.exStyle = Style(lex, 0);
        if (Accept(lex, ","))
            c.helpId = std::uint32_t(Expr(lex));
        controls.push_back(std::move(c));
    }
}

// MENU: flag words after the id; MENUEX: id, type, state (and help id for a popup) as numbers.
std::vector<MenuItem> Compiler::MenuItems(Lexer& lex, bool extended)
{
    static const std::pair<const char*, std::uint32_t> kFlags[] = {
        {"GRAYED", 0x0001},       {"INACTIVE", 0x0002},  {"CHECKED", 0x0008},
        {"MENUBARBREAK", 0x0020}, {"MENUBREAK", 0x0040}, {"HELP", 0x4000},
    };
    auto flags = [&](MenuItem& item) {
        for (;;) {
            Accept(lex, ",");
            bool found = false;
            for (auto& [n, v] : kFlags)
                if (AcceptKeyword(lex, n)) {
                    item.flags |= v;
                    found = true;
                }
            if (!found)
                return;
        }
    };
    std::vector<MenuItem> items;
    Begin(lex, "the menu's items");
    while (!AtEnd(lex)) {
        MenuItem item;
        int line = lex.Peek().line;
        if (AcceptKeyword(lex, "MENUITEM")) {
            if (AcceptKeyword(lex, "SEPARATOR")) {
                item.separator = true;
                item.type = 0x800;
            } else {
                item.text = String(lex, "MENUITEM");
                if (extended) {
                    if (Accept(lex, ",") && !IsPunct(lex, ","))
                        item.id = std::uint32_t(Expr(lex));
                    if (Accept(lex, ",") && !IsPunct(lex, ","))
                        item.type = std::uint32_t(Expr(lex));
                    if (Accept(lex, ","))
                        item.state = std::uint32_t(Expr(lex));
                } else {
                    Expect(lex, ",", "after the menu text");
                    item.id = std::uint32_t(Expr(lex));
                    if (item.id > 0xFFFF)
                        lex.Fail(line, "menu id does not fit 16 bits");
                    flags(item);
                }
            }
        } else if (AcceptKeyword(lex, "POPUP")) {
            item.popup = true;
            item.text = String(lex, "POPUP");
            if (extended) {
                if (Accept(lex, ",") && !IsPunct(lex, ","))
                    item.id = std::uint32_t(Expr(lex));
                if (Accept(lex, ",") && !IsPunct(lex, ","))
                    item.type = std::uint32_t(Expr(lex));
                if (Accept(lex, ",") && !IsPunct(lex, ","))
                    item.state = std::uint32_t(Expr(lex));
                if (Accept(lex, ","))
                    item.helpId = std::uint32_t(Expr(lex));
            } else {
                flags(item);
            }
            item.children = MenuItems(lex, extended);
            if (item.children.empty())
                lex.Fail(line, "POPUP without items");
        } else {
            lex.Fail(line, "expected MENUITEM or POPUP, found '" + lex.Peek().text + "'");
        }
        items.push_back(std::move(item));
    }
    return items;
}

void WriteMenu(Writer& w, const std::vector<MenuItem>& items, bool extended)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& m = items[i];
        const bool last = i + 1 == items.size();
        if (extended) {
            w.align4();
            w.u32(m.type);
            w.u32(m.state);
            w.u32(m.id);
            w.u16((m.popup ? 0x01 : 0) | (last ? 0x80 : 0));
            w.text(m.text);
            if (m.popup) {
                w.align4();
                w.u32(m.helpId);
            }
        } else {
            w.u16(m.flags | (m.popup ? 0x10 : 0) | (last ? 0x80 : 0));
            if (!m.popup)
                w.u16(m.id);
            w.text(m.text);
        }
        if (m.popup)
            WriteMenu(w, m.children, extended);
    }
}

void Compiler::Menu(Lexer& lex, const ResKey& name, int line, bool extended)
{
    SkipMemoryOptions(lex);
    std::vector<MenuItem> items = MenuItems(lex, extended);
    if (items.empty())
        lex.Fail(line, "menu without items");
    Writer w;
    if (extended) {
        w.u16(1);
        w.u16(4);
        w.u32(0);
    } else {
        w.u16(0);
        w.u16(0);
    }
    WriteMenu(w, items, extended);
    Add(lex, line, kRtMenu, name, std::move(w.b));
}

// ACCELERATORS: key, command [, VIRTKEY | ASCII] [, NOINVERT] [, ALT] [, SHIFT] [, CONTROL]
void Compiler::Accelerators(Lexer& lex, const ResKey& name, int line)
{
    SkipMemoryOptions(lex);
    Begin(lex, "the accelerator table");
    struct Entry {
        unsigned flags, key, id;
    };
    std::vector<Entry> entries;
    while (!AtEnd(lex)) {
        int l = lex.Peek().line;
        Entry e{0, 0, 0};
        bool fromText = false;
        std::u16string text;
        if (lex.Peek().kind == Token::String) {
            text = lex.Next().string;
            fromText = true;
            if (text.size() == 2 && text[0] == u'^' &&
                ((text[1] >= u'A' && text[1] <= u'Z') || (text[1] >= u'a' && text[1] <= u'z')))
                e.key = unsigned(text[1] & 0x1F);
            else if (text.size() == 1)
                e.key = text[0];
            else
                lex.Fail(l, "an accelerator key text is one character or ^ and a letter");
        } else {
            e.key = Word(lex, Expr(lex), l, "accelerator key");
        }
        Expect(lex, ",", "after the accelerator key");
        e.id = Word(lex, Expr(lex), l, "accelerator command");
        static const std::pair<const char*, unsigned> kOptions[] = {
            {"VIRTKEY", 0x01}, {"NOINVERT", 0x02}, {"SHIFT", 0x04}, {"CONTROL", 0x08}, {"ALT", 0x10}, {"ASCII", 0},
        };
        while (Accept(lex, ",")) {
            Token o = lex.Next();
            bool known = false;
            for (auto& [n, v] : kOptions)
                if (o.kind == Token::Ident && EqualsKeyword(o.text, n)) {
                    e.flags |= v;
                    known = true;
                }
            if (!known)
                lex.Fail(o.line, "unknown accelerator option '" + o.text + "'");
        }
        if (!fromText && !(e.flags & 0x01) && (e.flags & 0x1C))
            lex.Fail(l, "ALT, SHIFT and CONTROL need VIRTKEY for a key given as a number");
        // A virtual key of a letter is its upper-case character.
        if (fromText && (e.flags & 0x01) && e.key >= 'a' && e.key <= 'z')
            e.key -= 'a' - 'A';
        entries.push_back(e);
    }
    if (entries.empty())
        lex.Fail(line, "accelerator table without entries");
    Writer w;
    for (size_t i = 0; i < entries.size(); ++i) {
        w.u16(entries[i].flags | (i + 1 == entries.size() ? 0x80 : 0));
        w.u16(entries[i].key);
        w.u16(entries[i].id);
        w.u16(0);
    }
    Add(lex, line, kRtAccelerator, name, std::move(w.b));
}

// TOOLBAR cx, cy BEGIN BUTTON id | SEPARATOR ... END
void Compiler::Toolbar(Lexer& lex, const ResKey& name, int line)
{
    SkipMemoryOptions(lex);
    std::uint16_t cx = Word(lex, Expr(lex), line, "button width");
    Expect(lex, ",", "after the button width");
    std::uint16_t cy = Word(lex, Expr(lex), line, "button height");
    Begin(lex, "the toolbar's buttons");
    std::vector<std::uint16_t> items;
    while (!AtEnd(lex)) {
        int l = lex.Peek().line;
        if (AcceptKeyword(lex, "SEPARATOR"))
            items.push_back(0);
        else if (AcceptKeyword(lex, "BUTTON"))
            items.push_back(Word(lex, Expr(lex), l, "button command"));
        else
            lex.Fail(l, "expected BUTTON or SEPARATOR, found '" + lex.Peek().text + "'");
    }
    Writer w;
    w.u16(1);
    w.u16(cx);
    w.u16(cy);
    w.u16(unsigned(items.size()));
    for (auto id : items)
        w.u16(id);
    Add(lex, line, kRtToolbar, name, std::move(w.b));
}

struct ImageFile {
    unsigned width = 0, height = 0, format = 0; // format 1 PNG, 2 BMP
    std::vector<std::uint8_t> bytes;
};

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
    if (bytes.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()) &&
        std::string(bytes.begin() + 12, bytes.begin() + 16) == "IHDR") {
        f.format = 1;
        f.width = Be32(bytes, 16);
        f.height = Be32(bytes, 20);
    } else if (bytes.size() >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
        std::uint32_t header = Le32(bytes, 14);
        if (header == 12) {
            f.format = 2;
            f.width = bytes[18] | (bytes[19] << 8);
            f.height = bytes[20] | (bytes[21] << 8);
        } else if (header >= 40 && bytes.size() >= 26) {
            f.format = 2;
            f.width = Le32(bytes, 18);
            auto h = std::int32_t(Le32(bytes, 22));
            f.height = unsigned(h < 0 ? -std::int64_t(h) : h);
        }
    }
    f.bytes = std::move(bytes);
    return f;
}

// ICON "a.png" [, "b.png" ...] / BITMAP "a.png" / CURSOR "a.png" [HOTSPOT x, y]
void Compiler::Image(Lexer& lex, const ResKey& name, int line, std::uint16_t type)
{
    SkipMemoryOptions(lex);
    std::vector<ImageFile> images;
    do {
        int l = lex.Peek().line;
        std::string file = tsl::WideToNarrow(tsl::FromUtf16(String(lex, "the image file")));
        fs::path p = fs::path(lex.file()).parent_path() / file;
        std::string content = ReadFile(p.string(), &lex, l);
        ImageFile img = ReadImage(std::vector<std::uint8_t>(content.begin(), content.end()));
        if (img.format == 0)
            lex.Fail(l, file + " is neither a PNG nor a BMP file");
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
        if (hotX >= images[0].width || hotY >= images[0].height)
            lex.Fail(l, "hot spot lies outside the cursor's picture");
    }
    // "TSLI", version, count; per image: width, height, hot spot, format, offset, size.
    Writer w;
    for (char c : std::string("TSLI"))
        w.u8(unsigned(c));
    w.u16(1);
    w.u16(unsigned(images.size()));
    std::uint32_t offset = std::uint32_t(8 + 20 * images.size());
    for (auto& img : images) {
        w.u16(img.width);
        w.u16(img.height);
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

void Compiler::Finish()
{
    // String tables become blocks of 16: string n is entry n % 16 of block n / 16 + 1.
    for (auto& [lang, table] : strings_) {
        std::map<unsigned, std::vector<const std::u16string*>> blocks;
        for (auto& [id, entry] : table) {
            auto& block = blocks[id / 16u + 1];
            block.resize(16, nullptr);
            block[id % 16] = &entry.first;
        }
        for (auto& [blockId, block] : blocks) {
            Writer w;
            for (const std::u16string* s : block) {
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

std::string CppKey(const ResKey& k, bool type)
{
    std::string out;
    if (!k.named)
        return std::to_string(k.id) + ", nullptr";
    out = "0, L\"";
    for (char16_t c : k.name) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\x%04x", unsigned(c));
        out += buf;
    }
    (void)type;
    return out + "\"";
}

std::string Compiler::EmitCpp(const std::string& module) const
{
    std::ostringstream o;
    o << "// Resources of module \"" << module << "\", made by tslrc; do not edit.\n";
    o << "#include \"platform/uibase/resources.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& r = resources_[i];
        o << "// " << (r.where.empty() ? "string table" : r.where) << "\n";
        o << "alignas(4) const unsigned char kData" << i << "[] = {";
        for (size_t j = 0; j < r.data.size(); ++j) {
            if (j % 24 == 0)
                o << "\n    ";
            o << unsigned(r.data[j]) << ",";
        }
        o << "\n};\n";
    }
    o << "\nconst tsl::ui::ResourceEntry kEntries[] = {\n";
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& r = resources_[i];
        o << "    {" << CppKey(r.type, true) << ", " << CppKey(r.name, false) << ", " << r.language << ", kData" << i
          << ", sizeof kData" << i << "},\n";
    }
    if (resources_.empty())
        o << "    {0, nullptr, 0, nullptr, 0, nullptr, 0},\n";
    o << "};\n\n";
    o << "// Registered while the program or library is loaded.\n";
    o << "struct Registration {\n";
    o << "    tsl::ui::HINSTANCE module;\n";
    o << "    Registration() : module(tsl::ui::RegisterResourceModule(\"" << module << "\", std::span(kEntries, "
      << resources_.size() << "))) {}\n";
    o << "    ~Registration() { tsl::ui::UnregisterResourceModule(module); }\n";
    o << "} registration;\n\n} // namespace\n";
    return o.str();
}

// 0 or the errno. Replaced whole: a build stopped midway leaves the old output or none.
int WriteWhole(const std::string& path, const std::string& content)
{
    return tsl::WriteFileAtomic(path, content, 0666);
}

int Usage()
{
    std::cerr << "usage: tslrc --module <name> --output <file.cpp> [--depfile <file.d>] [-I <dir>]... <source.rc>...\n";
    return 2;
}

} // namespace
} // namespace tslrc

int main(int argc, char** argv)
{
    using namespace tslrc;
    std::string module, output, depfile;
    std::vector<std::string> includes, sources;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (a == "--module") {
            if (!value(module))
                return Usage();
        } else if (a == "--output" || a == "-o") {
            if (!value(output))
                return Usage();
        } else if (a == "--depfile") {
            if (!value(depfile))
                return Usage();
        } else if (a == "-I") {
            std::string d;
            if (!value(d))
                return Usage();
            includes.push_back(d);
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tslrc: unknown option " << a << "\n";
            return Usage();
        } else {
            sources.push_back(a);
        }
    }
    if (module.empty() || output.empty() || sources.empty())
        return Usage();
    Compiler compiler(includes);
    try {
        for (const auto& s : sources)
            compiler.CompileFile(s);
        compiler.Finish();
    } catch (const RcError& e) {
        std::cerr << e.file << ":" << e.line << ": error: " << e.what() << "\n";
        return 1;
    }
    if (int err = WriteWhole(output, compiler.EmitCpp(module))) {
        std::cerr << "tslrc: cannot write " << output << ": " << std::strerror(err) << "\n";
        return 1;
    }
    if (!depfile.empty()) {
        std::string d = output + ":";
        for (const auto& dep : compiler.dependencies()) {
            d += " ";
            for (char c : dep) {
                if (c == ' ')
                    d += '\\';
                d += c;
            }
        }
        if (int err = WriteWhole(depfile, d + "\n")) {
            std::cerr << "tslrc: cannot write " << depfile << ": " << std::strerror(err) << "\n";
            return 1;
        }
    }
    return 0;
}
