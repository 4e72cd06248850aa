// tslreg: queries, adds, deletes, exports and imports registry keys, like reg.exe.
#include "tools/tslreg/tslreg_cli.h"

#include "platform/format.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tslreg {

using namespace tsl;

namespace {

// Printed to stdout for a help request, to stderr when there are no arguments, and appended to the
// message for an unknown command.
constexpr const char* kUsage =
    "Usage:\n"
    "  tslreg query  <key> [/v <name> | /ve] [/s]\n"
    "  tslreg add    <key> [/v <name> | /ve] [/t <type>] [/s <separator>] [/d <data>] [/f]\n"
    "  tslreg delete <key> [/v <name> | /ve | /va] [/f]\n"
    "  tslreg export <key> <file> [/y]\n"
    "  tslreg import <file>\n"
    "\n"
    "<key> is ROOT\\subkey with ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER.\n"
    "Types: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE.\n"
    "REG_MULTI_SZ data separates its texts with \\0 (or the /s character); REG_BINARY data is\n"
    "hexadecimal digits (\"0102ff\"); numbers are decimal or 0x hexadecimal.\n"
    "<file> \"-\" is standard output (export) or standard input (import).\n";

// Starts with "ERROR:", so RunTslreg prints it without the "tslreg: " prefix.
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// Thrown by Fail and caught only in RunTslreg, which prints the text and returns 1.
struct Failure {
    std::string text;
};

// The streams of one run.
struct Io {
    std::istream& in;
    std::ostream& out;
    bool interactive;
};
// Points at the Io on RunTslreg's stack and is cleared when that call returns; helpers print and
// ask through it, so they may be called only during a run.
Io* g_io = nullptr; // set for the length of one run

[[noreturn]] void Fail(const std::string& text)
{
    throw Failure{text};
}

// Filled by ParseArgs from options in any order. valueName holds "" for /ve; /s sets separator for
// add and recurse for other commands.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::optional<std::string> valueName; // "" for /ve
    bool allValues = false;               // /va
    bool recurse = false;                 // query /s
    std::optional<std::string> separator; // add /s
    std::optional<std::string> type;
    std::optional<std::string> data;
    bool force = false;
};

// Either prefix, name in any case: "/VE" and "-ve" both match "ve". a must be non-empty; ParseArgs
// calls it only after LooksLikeOption, which needs two characters.
bool IsOption(const std::string& a, const char* name)
{
    return (a[0] == '/' || a[0] == '-') && EqualsNoCase(std::string_view(a).substr(1), name);
}

// "-x", or "/" with one or two letters: an option; "/tmp/file.reg" is a path.
bool LooksLikeOption(const std::string& a)
{
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-'))
        return false;
    if (a[0] == '-')
        return true;
    // "/" options are at most three characters, so "/tmp" or "/x.r" count as positional paths
    // while "/va" is an option.
    if (a.size() > 3)
        return false;
    // Only letters or '?' may follow the slash, so "/1" is positional.
    for (char c : a.substr(1))
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '?')
            return false;
    return true;
}

// argv[0] becomes the lowercased command. next takes the following argument whatever it looks
// like, so "/d /x" stores "/x" as data, and fails naming the option when nothing follows.
Args ParseArgs(const std::vector<std::string>& argv)
{
    Args args;
    args.command = AsciiLower(argv[0]);
    for (std::size_t i = 1; i < argv.size(); ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> std::string {
            if (i + 1 >= argv.size())
                Fail(Format("the option %s needs %s", a, what));
            return argv[++i];
        };
        if (!LooksLikeOption(a)) {
            args.positional.push_back(a);
        } else if (IsOption(a, "v")) {
            if (args.valueName)
                Fail("give /v or /ve once");
            args.valueName = next("a value name");
        } else if (IsOption(a, "ve")) {
            if (args.valueName)
                Fail("give /v or /ve once");
            args.valueName = "";
        } else if (IsOption(a, "va")) {
            args.allValues = true;
        } else if (IsOption(a, "s")) {
            if (args.command == "add")
                args.separator = next("a separator character");
            else
                args.recurse = true;
        } else if (IsOption(a, "t")) {
            args.type = next("a type");
        } else if (IsOption(a, "d")) {
            args.data = next("the data");
        } else if (IsOption(a, "f") || IsOption(a, "y")) {
            args.force = true;
        } else {
            Fail(Format("unknown option %s", a));
        }
    }
    return args;
}

// The message is the command plus what it needs, as in "query needs one key".
void ExpectPositional(const Args& args, std::size_t count, const char* what)
{
    if (args.positional.size() != count)
        Fail(Format("%s %s", args.command, what));
}

// The remote prefix is checked first so "\\host\..." gets its own message; ParseRegPath decides
// which roots and names are valid.
RegPath KeyArg(const std::string& text)
{
    if (text.rfind("\\\\", 0) == 0)
        Fail(Format("remote registries are not supported: %s", text));
    RegPath path;
    if (!ParseRegPath(text, path))
        Fail(Format("\"%s\" is not a key: it must start with HKLM, HKCU, HKEY_LOCAL_MACHINE or "
                    "HKEY_CURRENT_USER and hold no empty names",
                    text));
    return path;
}

// Asks on a terminal; without one the caller must have said /f.
void MustConfirm(const Args& args, const std::string& question, const char* flag)
{
    if (args.force)
        return;
    if (!g_io->interactive)
        Fail(Format("%s Give %s to go ahead without asking.", question, flag));
    g_io->out << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(g_io->in, answer))
        answer.clear();
    answer = AsciiLower(answer);
    if (answer != "y" && answer != "yes")
        Fail("The operation was canceled by the user.");
}

// Not found becomes the plain reg.exe-style message; any other code is shown with its system text
// and number.
[[noreturn]] void FailWin(LONG err, const std::string& what)
{
    if (err == ERROR_FILE_NOT_FOUND)
        Fail(kNotFound);
    Fail(Format("%s: %s (error %d)", what, WinErrorMessage(err), err));
}

// ---------------------------------------------------------------- query

std::string ShownName(const std::string& valueName)
{
    // The empty name is the key's default value.
    return valueName.empty() ? "(Default)" : valueName;
}

// ERROR_SUCCESS when the value is there.
LONG FindValue(const RegKey& key, const std::string& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    return key.Query(name, type, data);
}

// nullptr for a type with no name here, which ValueLine shows as REG_UNKNOWN(n).
const char* TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return nullptr;
    }
}

// Byte i adds at bit 8*i, using at most eight bytes: {0x2b, 0x0a, 0, 0} gives 0xa2b.
std::uint64_t LittleEndian(const std::vector<BYTE>& data)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < data.size() && i < 8; ++i)
        v |= std::uint64_t(data[i]) << (8 * i);
    return v;
}

// Strings drop their trailing NULs; multi-strings are joined with a literal backslash-zero; DWORD
// and QWORD print as hex only at exactly 4 or 8 bytes. Anything else, or a number of the wrong
// size, prints as uppercase hex pairs.
std::string ShowData(const RegKey::Value& v)
{
    std::string text(v.data.begin(), v.data.end());
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    case REG_MULTI_SZ: {
        std::string out;
        for (const std::string& item : SplitMultiString(v.data.data(), v.data.size()))
            out += (out.empty() ? "" : "\\0") + item;
        return out;
    }
    case REG_DWORD:
        if (v.data.size() == 4)
            return Format("0x%x", DWORD(LittleEndian(v.data)));
        break;
    case REG_QWORD:
        if (v.data.size() == 8)
            return Format("0x%I64x", LittleEndian(v.data));
        break;
    default: break;
    }
    std::string hex;
    for (BYTE b : v.data)
        hex += Format("%02X", b);
    return hex;
}

std::string ValueLine(const RegKey::Value& v)
{
    const char* type = TypeName(v.type);
    std::string typeText = type ? type : Format("REG_UNKNOWN(%u)", v.type);
    return Format("    %s    %s    %s", ShownName(v.name), typeText, ShowData(v));
}

void ReadKey(const RegKey& key, const std::string& path, std::vector<RegKey::Value>& values,
             std::vector<std::string>& subKeys)
{
    if (LONG err = key.Values(values))
        FailWin(err, path);
    if (LONG err = key.SubKeyNames(subKeys))
        FailWin(err, path);
}

// One key block; returns the number of values shown.
int QueryKey(const RegKey& key, const std::string& path, const Args& args, bool top)
{
    std::vector<RegKey::Value> values;
    std::vector<std::string> subKeys;
    ReadKey(key, path, values, subKeys);
    int shown = 0;
    std::string block = "\n" + path + "\n";
    for (const RegKey::Value& v : values) {
        if (args.valueName && !EqualsNoCase(v.name, *args.valueName))
            continue;
        block += ValueLine(v) + "\n";
        ++shown;
    }
    if (!args.valueName || shown > 0)
        g_io->out << block;
    if (!args.recurse) {
        if (top && !args.valueName) {
            if (!subKeys.empty())
                g_io->out << "\n";
            for (const std::string& name : subKeys)
                g_io->out << path << "\\" << name << "\n";
        }
        return shown;
    }
    for (const std::string& name : subKeys) {
        RegKey sub;
        if (LONG err = sub.Open(key.Get(), name, KEY_READ)) {
            if (err == ERROR_FILE_NOT_FOUND)
                continue;
            FailWin(err, path + "\\" + name);
        }
        shown += QueryKey(sub, path + "\\" + name, args, false);
    }
    return shown;
}

// /v without /s looks the value up directly and fails with not found if it is missing. With /s it
// searches the tree, prints the count line and exits 1 when nothing matched.
int Query(const Args& args)
{
    ExpectPositional(args, 1, "needs one key");
    RegPath path = KeyArg(args.positional[0]);
    RegKey key;
    if (LONG err = key.Open(path.root, path.subKey, KEY_READ))
        FailWin(err, path.Text());
    if (args.valueName && !args.recurse) {
        RegKey::Value v;
        v.name = *args.valueName;
        if (LONG err = key.Query(v.name, v.type, v.data))
            FailWin(err, path.Text());
        // Shown as stored, whatever case was asked for.
        std::vector<RegKey::Value> all;
        if (key.Values(all) == ERROR_SUCCESS)
            for (const RegKey::Value& stored : all)
                if (EqualsNoCase(stored.name, v.name))
                    v.name = stored.name;
        g_io->out << "\n" << path.Text() << "\n" << ValueLine(v) << "\n";
        return 0;
    }
    int shown = QueryKey(key, path.Text(), args, true);
    if (args.valueName) {
        g_io->out << "End of search: " << shown << " match(es) found.\n";
        if (shown == 0)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- add

std::uint64_t ParseNumber(const std::string& text, std::uint64_t max, const char* type)
{
    std::string_view s = text;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    std::uint64_t v = 0;
    bool ok = !s.empty();
    for (char c : s) {
        int d = base == 16 ? tsl::HexDigitValue(c) : (c >= '0' && c <= '9') ? c - '0' : -1;
        if (d < 0 || v > (max - std::uint64_t(d)) / std::uint64_t(base)) {
            ok = false;
            break;
        }
        v = v * std::uint64_t(base) + std::uint64_t(d);
    }
    if (!ok)
        Fail(Format("\"%s\" is not a number that fits %s", text, type));
    return v;
}

// Names match in any case; only the seven types listed are accepted, so REG_LINK is refused here
// although TypeName knows it.
DWORD ParseType(const std::string& name)
{
    for (DWORD t : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE})
        if (EqualsNoCase(name, TypeName(t)))
            return t;
    Fail(Format("\"%s\" is not a type this tool writes (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
                "REG_QWORD, REG_BINARY, REG_NONE)",
                name));
}

// Strings get one terminating NUL. Multi-strings split on the separator, by default the two
// characters backslash and 0; empty data gives no items, and an empty item such as the middle of
// "a\0\0b" fails. Empty data for DWORD or QWORD means 0; both are stored little-endian. Other
// types take hex pairs, each parsed with a 0x prefix.
std::vector<BYTE> EncodeData(DWORD type, const std::string& data, const std::optional<std::string>& separator)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::vector<BYTE> out(data.begin(), data.end());
        out.push_back(0);
        return out;
    }
    case REG_MULTI_SZ: {
        std::string sep = separator ? *separator : "\\0";
        if (sep.empty())
            Fail("the separator of /s must not be empty");
        std::vector<std::string> items;
        std::size_t start = 0;
        while (!data.empty()) {
            std::size_t at = data.find(sep, start);
            items.push_back(data.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos)
                break;
            start = at + sep.size();
        }
        for (const std::string& item : items)
            if (item.empty())
                Fail("REG_MULTI_SZ data must not hold empty texts");
        return MakeMultiString(items);
    }
    case REG_DWORD: {
        DWORD v = static_cast<DWORD>(ParseNumber(data.empty() ? "0" : data, 0xFFFFFFFFull, "REG_DWORD"));
        return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    }
    case REG_QWORD: {
        std::uint64_t v = ParseNumber(data.empty() ? "0" : data, ~0ull, "REG_QWORD");
        std::vector<BYTE> out;
        for (int i = 0; i < 8; ++i)
            out.push_back(BYTE(v >> (8 * i)));
        return out;
    }
    default: { // REG_BINARY, REG_NONE: hexadecimal digits
        if (data.size() % 2 != 0)
            Fail(Format("\"%s\" is not an even number of hexadecimal digits", data));
        std::vector<BYTE> out;
        for (std::size_t i = 0; i < data.size(); i += 2) {
            std::uint64_t b = ParseNumber("0x" + data.substr(i, 2), 0xFF, "a byte");
            out.push_back(BYTE(b));
        }
        return out;
    }
    }
}

// Options are checked and data encoded before the key is created, so bad input leaves the registry
// as it was. Without /v the key is only created. An existing value needs /f or a yes at the
// terminal.
int Add(const Args& args)
{
    ExpectPositional(args, 1, "needs one key");
    RegPath path = KeyArg(args.positional[0]);
    if (!args.valueName && (args.type || args.data))
        Fail("give /v <name> or /ve for the value that /t and /d describe");
    DWORD type = args.type ? ParseType(*args.type) : REG_SZ;
    if (args.separator && type != REG_MULTI_SZ)
        Fail("/s is for REG_MULTI_SZ data only");
    std::vector<BYTE> bytes = EncodeData(type, args.data.value_or(""), args.separator);

    RegKey key;
    if (LONG err = key.Create(path.root, path.subKey, KEY_READ | KEY_WRITE))
        FailWin(err, path.Text());
    if (args.valueName) {
        if (FindValue(key, *args.valueName) == ERROR_SUCCESS)
            MustConfirm(args, Format("Value %s exists, overwrite?", ShownName(*args.valueName)), "/f");
        if (LONG err = key.Set(*args.valueName, type, bytes.data(), bytes.size()))
            FailWin(err, path.Text());
    }
    g_io->out << kDone << "\n";
    return 0;
}

// ---------------------------------------------------------------- delete

int Delete(const Args& args)
{
    ExpectPositional(args, 1, "needs one key");
    RegPath path = KeyArg(args.positional[0]);
    if (args.valueName && args.allValues)
        Fail("give /v, /ve or /va, not two of them");
    if (args.type || args.data)
        Fail("/t and /d belong to add");
    if (!args.valueName && !args.allValues && path.subKey.empty())
        Fail("a root key cannot be deleted");
    RegKey key;
    if (LONG err = key.Open(path.root, path.subKey, KEY_READ | KEY_WRITE))
        FailWin(err, path.Text());
    if (args.valueName) {
        if (LONG err = FindValue(key, *args.valueName))
            FailWin(err, path.Text());
        MustConfirm(args, Format("Delete the registry value %s?", ShownName(*args.valueName)), "/f");
        if (LONG err = key.DeleteValue(*args.valueName))
            FailWin(err, path.Text());
    } else if (args.allValues) {
        MustConfirm(args, Format("Delete all values under the registry key %s?", path.Text()), "/f");
        std::vector<RegKey::Value> values;
        // The value deletions run between tx.Begin and tx.Commit, and any failure stops before the
        // commit.
        RegTransaction tx;
        if (LONG err = tx.Begin())
            FailWin(err, path.Text());
        if (LONG err = key.Values(values))
            FailWin(err, path.Text());
        for (const RegKey::Value& v : values)
            if (LONG err = key.DeleteValue(v.name))
                FailWin(err, path.Text());
        if (LONG err = tx.Commit())
            FailWin(err, path.Text());
    } else {
        MustConfirm(args, Format("Permanently delete the registry key %s?", path.Text()), "/f");
        // The key was opened to check that it exists and is writable; the tree is then removed by
        // path.
        key.Close();
        if (LONG err = RegDeleteTree(path.root, path.subKey.c_str()))
            FailWin(err, path.Text());
    }
    g_io->out << kDone << "\n";
    return 0;
}

// ---------------------------------------------------------------- export, import

int Export(const Args& args)
{
    ExpectPositional(args, 2, "needs a key and a file");
    RegPath path = KeyArg(args.positional[0]);
    const std::string& file = args.positional[1];
    std::string error;
    if (file == "-") {
        std::string text;
        if (LONG err = ExportRegText(path, text, error))
            err == ERROR_FILE_NOT_FOUND ? Fail(kNotFound) : Fail(error);
        g_io->out << text;
        return 0;
    }
    struct stat sb;
    if (::stat(file.c_str(), &sb) == 0)
        MustConfirm(args, Format("File %s already exists. Overwrite?", file), "/y");
    if (LONG err = ExportRegFile(path, file, error))
        err == ERROR_FILE_NOT_FOUND&& error.find(path.Text()) == 0 ? Fail(kNotFound) : Fail(error);
    g_io->out << kDone << "\n";
    return 0;
}

// "-" reads all of stdin; a file that cannot be opened is reported with strerror(errno). Import
// errors are prefixed with the file name, which for stdin is "-".
int Import(const Args& args)
{
    ExpectPositional(args, 1, "needs one file");
    const std::string& file = args.positional[0];
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(g_io->in), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            Fail(Format("cannot read %s: %s", file, std::strerror(errno)));
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    std::string error;
    if (ImportRegText(text, error))
        Fail(Format("%s: %s", file, error));
    g_io->out << kDone << "\n";
    return 0;
}

} // namespace

// Help is checked on the raw first argument before parsing. Stdout is flushed before the error is
// written, so output printed before the failure, such as a prompt, comes first when both streams
// go to one place; messages starting with "ERROR:" get no prefix.
int RunTslreg(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err,
              bool interactive)
{
    Io streams{in, out, interactive};
    g_io = &streams;
    struct Reset {
        ~Reset() { g_io = nullptr; }
    } reset;
    if (arguments.empty()) {
        err << kUsage;
        return 1;
    }
    const std::string& first = arguments[0];
    if (first == "/?" || first == "-?" || first == "-h" || first == "--help") {
        out << kUsage;
        return 0;
    }
    try {
        Args args = ParseArgs(arguments);
        if (args.command == "query")
            return Query(args);
        if (args.command == "add")
            return Add(args);
        if (args.command == "delete")
            return Delete(args);
        if (args.command == "export")
            return Export(args);
        if (args.command == "import")
            return Import(args);
        Fail(Format("unknown command \"%s\"\n%s", first, kUsage));
    } catch (const Failure& f) {
        out.flush();
        err << (f.text.rfind("ERROR:", 0) == 0 ? "" : "tslreg: ") << f.text << "\n";
        return 1;
    }
}

} // namespace tslreg
