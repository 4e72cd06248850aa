/*
 * Converts between a registry key tree and REGEDIT4 text. Export opens the key and lets ExportKey
 * write, depth first, a "[path]" line per key, then its values with the default one first and
 * hidden ones masked, then a blank line before its subkeys; ExportRegFile stores the text with
 * mode 0600. Import first runs Parser over the whole text to build a list of RegFileOp, each with
 * its 1-based line number, and then applies the list in order inside one RegTransaction. While
 * applying, one RegKey holds the key of the latest section, and every SetValue or DeleteValue acts
 * on that key.
 */
#include "platform/regfile.h"

#include "platform/atomicfile.h"
#include "platform/format.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tsl {
namespace {

// ParseRegPath matches a root by either spelling, ignoring case, and stores longName as the path's
// rootName.
struct RootName {
    const char* shortName;
    const char* longName;
    HKEY key;
};

const RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
};

// Written quoted in place of hidden data, so such a line reads back as a REG_SZ holding this word.
constexpr const char* kHidden = "(hidden)";

// Only backslash and double quote are escaped, the two escapes Unquote accepts: a\b"c becomes
// "a\\b\"c". Line breaks are not escaped, so ExportKey refuses names that hold a CR or LF.
std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool HasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A REG_SZ that reads back the same from "text": one terminating zero and no control bytes.
bool IsPlainString(std::string_view data)
{
    // For example "ab\0" passes, while "a\0b\0" fails on its inner zero; a REG_SZ that fails here
    // is written as hex(1): instead.
    if (data.empty() || data.back() != '\0')
        return false;
    data.remove_suffix(1);
    for (char c : data)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// prefixLength is the column the first byte starts at. Each byte adds 2 columns and its comma 1.
// When a comma reaches column 76, a backslash, a line break and a two-space indent follow and
// counting restarts at 2, so a continuation line holds 25 bytes (2 + 25 × 3 = 77). No comma or
// backslash follows the last byte.
void AppendHex(std::string& out, std::size_t prefixLength, std::string_view data)
{
    static const char digits[] = "0123456789abcdef";
    std::size_t column = prefixLength;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        column += 2;
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            if (column >= 76) { // wrap as regedit does
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

// Picks the form: @ for the default value, the hidden marker, quoted text for a plain REG_SZ
// without its terminator, dword: for a REG_DWORD of exactly four bytes, hex: for REG_BINARY, and
// hex(t): with the type in hex for everything else, e.g. hex(2): for REG_EXPAND_SZ.
std::string ValueLine(const RegKey::Value& v, bool hidden)
{
    std::string line = v.name.empty() ? "@" : Quote(v.name);
    line += '=';
    std::string_view data(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    if (hidden) {
        line += Quote(kHidden);
    } else if (v.type == REG_SZ && IsPlainString(data)) {
        data.remove_suffix(1);
        line += Quote(data);
    } else if (v.type == REG_DWORD && data.size() == 4) {
        DWORD d = 0;
        // Little-endian: the bytes 01 02 00 00 give dword:00000201.
        for (int i = 0; i < 4; ++i)
            d |= DWORD(static_cast<unsigned char>(data[i])) << (8 * i);
        line += Format("dword:%08x", d);
    } else {
        line += v.type == REG_BINARY ? std::string("hex:") : Format("hex(%x):", v.type);
        AppendHex(line, line.size(), data);
    }
    return line;
}

// Writes one key and, recursively, every key below it, stopping at the first failure with error
// naming the key path. Values and subkey names are read in full before anything is appended, so a
// failed read adds no header. Sections already appended stay in out, and ExportRegText then
// discards them.
LONG ExportKey(HKEY key, const std::string& path, std::string& out, std::string& error, const RegExportOptions& options)
{
    if (HasLineBreak(path)) {
        error = "the key name \"" + path + "\" holds a line break and cannot be written as REGEDIT4";
        return ERROR_INVALID_DATA;
    }
    RegKey k;
    if (LONG err = k.Open(key, "", KEY_READ)) {
        error = path + ": " + WinErrorMessage(err);
        return err;
    }
    std::vector<RegKey::Value> values;
    std::vector<std::string> subKeys;
    LONG err = k.Values(values);
    if (!err)
        err = k.SubKeyNames(subKeys);
    if (err) {
        error = path + ": " + WinErrorMessage(err);
        return err;
    }
    out += "[" + path + "]\n";
    // The default value first, as regedit writes it.
    std::stable_partition(values.begin(), values.end(), [](const RegKey::Value& v) { return v.name.empty(); });
    for (const RegKey::Value& v : values) {
        if (HasLineBreak(v.name)) {
            error = "the value name \"" + v.name + "\" in " + path +
                    " holds a line break and cannot be written as REGEDIT4";
            return ERROR_INVALID_DATA;
        }
        out += ValueLine(v, options.hide && options.hide(path, v.name)) + "\n";
    }
    out += "\n";
    for (const std::string& name : subKeys) {
        RegKey sub;
        if (LONG e = sub.Open(k.Get(), name, KEY_READ)) {
            if (e == ERROR_FILE_NOT_FOUND)
                continue; // deleted meanwhile
            error = path + "\\" + name + ": " + WinErrorMessage(e);
            return e;
        }
        if (LONG e = ExportKey(sub.Get(), path + "\\" + name, out, error, options))
            return e;
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- parsing

class Parser {
public:
    // Reads a registry text into ops_. lines_ views either the text given to Run or Run's local
    // decoded copy, so it is used only while Run runs. inKey_ and deleted_ record the kind of the
    // latest section, so Value can refuse values that come before any key or under a key being
    // deleted.
    Parser(std::vector<RegFileOp>& ops, std::string& error) : ops_(ops), error_(error) {}

    bool Run(std::string_view text)
    {
        std::string decoded;
        // An FF FE mark means UTF-16LE: the whole text is converted to narrow form first, and
        // error line numbers then count lines of the converted text. A UTF-8 mark is just dropped.
        if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
            static_cast<unsigned char>(text[1]) == 0xFE) {
            auto wide = Decode(text.substr(2), CodePage::Utf16LE);
            if (!wide)
                return Fail(1, "the file is not valid UTF-16 text");
            decoded = WideToNarrow(*wide);
            text = decoded;
        } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        SplitLines(text);
        std::size_t i = 0;
        while (i < lines_.size() && Trim(lines_[i]).empty())
            ++i;
        if (i == lines_.size())
            return Fail(1, "the file is empty");
        // The header may follow blank lines. The 5.00 header makes hex(1), hex(2) and hex(7) data
        // UTF-16LE; REGEDIT4 keeps those bytes as written.
        std::string_view header = Trim(lines_[i]);
        if (header == "REGEDIT4")
            utf16Strings_ = false;
        else if (header == "Windows Registry Editor Version 5.00")
            utf16Strings_ = true;
        else
            return Fail(int(i) + 1, "the file does not start with \"REGEDIT4\"");
        for (++i; i < lines_.size(); ++i)
            if (!Line(i))
                return false;
        return true;
    }

private:
    static std::string_view Trim(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    // Splits at LF and drops one CR before it, so CRLF and LF files read alike. A final LF adds no
    // empty last line, since the loop stops once the text is used up.
    void SplitLines(std::string_view text)
    {
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines_.push_back(line);
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
    }

    bool Fail(int line, const std::string& why)
    {
        error_ = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    bool Line(std::size_t& i)
    {
        int number = int(i) + 1;
        std::string_view line = Trim(lines_[i]);
        if (line.empty() || line.front() == ';')
            return true;
        if (line.front() == '[')
            return Section(number, line);
        if (line.front() == '"' || line.front() == '@')
            return Value(i, line);
        return Fail(number, "not a key, a value or a comment");
    }

    bool Section(int number, std::string_view line)
    {
        if (line.back() != ']')
            return Fail(number, "the key name has no closing \"]\"");
        std::string_view inner = line.substr(1, line.size() - 2);
        bool remove = !inner.empty() && inner.front() == '-';
        if (remove)
            inner.remove_prefix(1);
        RegFileOp op;
        op.line = number;
        if (!ParseRegPath(inner, op.key))
            return Fail(number,
                        "\"" + std::string(inner) + "\" is not a key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
        if (remove && op.key.subKey.empty())
            return Fail(number, "a root key cannot be deleted");
        op.kind = remove ? RegFileOp::DeleteKey : RegFileOp::OpenKey;
        ops_.push_back(std::move(op));
        // After a deletion, value lines are refused until a later section opens a key.
        inKey_ = !remove;
        deleted_ = remove;
        return true;
    }

    // A quoted text from `s` (after the opening quote); the rest stays in `s`.
    static bool Unquote(std::string_view& s, std::string& out)
    {
        out.clear();
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return true;
            }
            if (c == '\\') {
                if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                    return false;
                c = s[++i];
            }
            out += c;
        }
        return false;
    }

    static bool ParseHexNumber(std::string_view s, std::size_t maxDigits, DWORD& out)
    {
        // Takes one to maxDigits hex digits, with no prefix or sign. At 8 digits the value always
        // fits a DWORD, so dword:ffffffff is the largest one accepted.
        if (s.empty() || s.size() > maxDigits)
            return false;
        out = 0;
        for (char c : s) {
            int d = HexDigitValue(c);
            if (d < 0)
                return false;
            out = out * 16 + DWORD(d);
        }
        return true;
    }

    bool Value(std::size_t& i, std::string_view line)
    {
        int number = int(i) + 1;
        if (deleted_)
            return Fail(number, "a value under a key that is being deleted");
        if (!inKey_)
            return Fail(number, "a value before the first key");
        RegFileOp op;
        op.line = number;
        std::string_view rest = line;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            rest.remove_prefix(1);
            if (!Unquote(rest, op.name))
                return Fail(number, "the value name is not a closed, correctly escaped text");
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != '=')
            return Fail(number, "\"=\" expected after the value name");
        rest = Trim(rest.substr(1));
        if (rest == "-") {
            op.kind = RegFileOp::DeleteValue;
        } else if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            // Only spaces or tabs may follow the closing quote. One zero byte is then appended,
            // the terminator IsPlainString looks for on export.
            if (!Unquote(rest, op.data) || !Trim(rest).empty())
                return Fail(number, "the text is not closed or not correctly escaped");
            op.kind = RegFileOp::SetValue;
            op.type = REG_SZ;
            op.data.push_back('\0');
        } else if (rest.substr(0, 6) == "dword:") {
            DWORD d = 0;
            if (!ParseHexNumber(rest.substr(6), 8, d))
                return Fail(number, "dword: needs 1 to 8 hexadecimal digits");
            op.kind = RegFileOp::SetValue;
            op.type = REG_DWORD;
            for (int b = 0; b < 4; ++b)
                op.data.push_back(static_cast<char>((d >> (8 * b)) & 0xFF));
        } else if (rest.substr(0, 3) == "hex") {
            if (!HexValue(i, rest.substr(3), op))
                return false;
        } else {
            return Fail(number, "the data is neither a text, dword:, hex: nor \"-\"");
        }
        ops_.push_back(std::move(op));
        return true;
    }

    // Errors cite the value's first line, even for data on a continuation line.
    bool HexValue(std::size_t& i, std::string_view rest, RegFileOp& op)
    {
        int number = int(i) + 1;
        op.kind = RegFileOp::SetValue;
        op.type = REG_BINARY;
        if (!rest.empty() && rest.front() == '(') {
            std::size_t close = rest.find(')');
            if (close == std::string_view::npos || !ParseHexNumber(rest.substr(1, close - 1), 8, op.type))
                return Fail(number, "hex(type) needs a hexadecimal type number");
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':')
            return Fail(number, "\":\" expected after hex");
        rest.remove_prefix(1);
        // Continuation lines end with a backslash.
        std::string bytes(rest);
        // A trimmed line ending in a backslash continues: the backslash is cut and the next
        // trimmed line appended, so "01,02,\" followed by "03" gives 01,02,03. Running out of
        // lines while continuing is an error.
        while (!Trim(bytes).empty() && Trim(bytes).back() == '\\') {
            bytes.resize(bytes.find_last_of('\\'));
            if (++i >= lines_.size())
                return Fail(number, "the hex data goes on past the end of the file");
            bytes += Trim(lines_[i]);
        }
        std::string_view list = Trim(bytes);
        // Each item is one or two hex digits, so a is read as 0a. An empty item passes only in
        // last place, as the blank after the comma in "01, ", while "01,,02" fails. No items at
        // all give empty data.
        while (!list.empty()) {
            std::size_t comma = list.find(',');
            std::string_view item = Trim(list.substr(0, comma));
            DWORD b = 0;
            if (!ParseHexNumber(item, 2, b)) {
                bool trailing = item.empty() && comma == std::string_view::npos;
                if (!trailing)
                    return Fail(number, "hex data must be two-digit bytes separated by commas");
            } else {
                op.data.push_back(static_cast<char>(b));
            }
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
        // In a 5.00 file, text types arrive as UTF-16LE bytes and are converted to narrow text; in
        // a REGEDIT4 file they stay as written.
        if (utf16Strings_ && (op.type == REG_SZ || op.type == REG_EXPAND_SZ || op.type == REG_MULTI_SZ)) {
            auto wide = Decode(op.data, CodePage::Utf16LE);
            if (!wide)
                return Fail(number, "the text data is not valid UTF-16");
            op.data = WideToNarrow(*wide);
        }
        return true;
    }

    std::vector<RegFileOp>& ops_;
    std::string& error_;
    std::vector<std::string_view> lines_;
    bool utf16Strings_ = false;
    bool inKey_ = false;
    bool deleted_ = false;
};

} // namespace

// The root is the text before the first backslash, and trailing backslashes are dropped from the
// rest: "hkcu\Software\X\" gives HKEY_CURRENT_USER with subKey Software\X, and "HKLM" alone gives
// an empty subKey. A subkey that starts with a backslash or holds two in a row is refused. out is
// written only on success.
bool ParseRegPath(std::string_view text, RegPath& out)
{
    std::size_t slash = text.find('\\');
    std::string_view root = text.substr(0, slash);
    std::string_view sub = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    while (!sub.empty() && sub.back() == '\\')
        sub.remove_suffix(1);
    for (const RootName& r : kRoots) {
        if (EqualsNoCase(root, r.shortName) || EqualsNoCase(root, r.longName)) {
            if (!sub.empty() && (sub.front() == '\\' || sub.find("\\\\") != std::string_view::npos))
                return false;
            out.root = r.key;
            out.rootName = r.longName;
            out.subKey = std::string(sub);
            return true;
        }
    }
    return false;
}

// The text is built in a local string and moved to out only on success, so a failed export leaves
// out unchanged.
LONG ExportRegText(const RegPath& key, std::string& out, std::string& error, const RegExportOptions& options)
{
    RegKey k;
    if (LONG err = k.Open(key.root, key.subKey, KEY_READ)) {
        error = key.Text() + ": " + WinErrorMessage(err);
        return err;
    }
    std::string text = "REGEDIT4\n\n";
    if (LONG err = ExportKey(k.Get(), key.Text(), text, error, options))
        return err;
    out = std::move(text);
    return ERROR_SUCCESS;
}

LONG ExportRegFile(const RegPath& key, const std::string& file, std::string& error, const RegExportOptions& options)
{
    std::string text;
    if (LONG err = ExportRegText(key, text, error, options))
        return err;
    // Registry contents may name secrets: the file is the owner's alone.
    if (int err = WriteFileAtomic(file, text, 0600)) {
        error = file + ": " + std::strerror(err);
        return static_cast<LONG>(WinErrorFromErrno(err));
    }
    return ERROR_SUCCESS;
}

bool ParseRegText(std::string_view text, std::vector<RegFileOp>& ops, std::string& error)
{
    // ops is emptied before parsing and again on failure, so a false result leaves it empty with
    // only error set.
    ops.clear();
    Parser parser(ops, error);
    if (!parser.Run(text)) {
        ops.clear();
        return false;
    }
    return true;
}

// The whole text is parsed before the transaction begins, so a syntax error touches nothing. Each
// early return leaves tx uncommitted, and its destructor rolls back whatever was written so far.
LONG ImportRegText(std::string_view text, std::string& error)
{
    std::vector<RegFileOp> ops;
    if (!ParseRegText(text, ops, error))
        return ERROR_INVALID_DATA;
    RegTransaction tx;
    if (LONG err = tx.Begin()) {
        error = "the registry cannot be written: " + WinErrorMessage(err);
        return err;
    }
    // current holds the key of the latest section. The parser refuses values before a key and
    // after a deletion, so each SetValue or DeleteValue follows an OpenKey.
    RegKey current;
    for (const RegFileOp& op : ops) {
        LONG err = ERROR_SUCCESS;
        switch (op.kind) {
        case RegFileOp::DeleteKey:
            err = RegDeleteTree(op.key.root, op.key.subKey.c_str());
            // A key or value that is already absent counts as deleted.
            if (err == ERROR_FILE_NOT_FOUND)
                err = ERROR_SUCCESS;
            break;
        case RegFileOp::OpenKey: err = current.Create(op.key.root, op.key.subKey, KEY_ALL_ACCESS); break;
        case RegFileOp::SetValue: err = current.Set(op.name, op.type, op.data.data(), op.data.size()); break;
        case RegFileOp::DeleteValue:
            err = current.DeleteValue(op.name);
            if (err == ERROR_FILE_NOT_FOUND)
                err = ERROR_SUCCESS;
            break;
        }
        if (err) {
            error = "line " + std::to_string(op.line) + ": " + WinErrorMessage(err) + " Nothing was imported.";
            return err;
        }
    }
    current.Close();
    if (LONG err = tx.Commit()) {
        error = "the import could not be committed: " + WinErrorMessage(err);
        return err;
    }
    return ERROR_SUCCESS;
}

} // namespace tsl
