/*
 * Checks registry path parsing and the export and import of registry text files. Export writes
 * REGEDIT4 text with one bracketed section per key and each value as quoted text, dword: or
 * hex(type): bytes. Import reads that form, version 5 UTF-16 files, deletions and continuation
 * lines. The RegFile fixture gives each test a fresh tsltest::TempRoot plus helpers that parse a
 * path and export a key. Keys are written through RegKey and read back after import, and a failed
 * import is checked to change no key.
 */
#include "platform/regfile.h"
#include "platform/text.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

using namespace tsl;

namespace {

// Full path of the key filled in ExportWritesRegedit4, in the long root form that export writes.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters";

class RegFile : public ::testing::Test {
protected:
    tsltest::TempRoot root;

    // A failed parse is recorded as a test failure but still returns the default RegPath, so the
    // test goes on.
    static RegPath Path(const char* text)
    {
        RegPath p;
        EXPECT_TRUE(ParseRegPath(text, p)) << text;
        return p;
    }

    // On failure the error text goes into the test message, and whatever text was produced is
    // still returned.
    static std::string Export(const char* key)
    {
        std::string text, error;
        EXPECT_EQ(ExportRegText(Path(key), text, error), ERROR_SUCCESS) << error;
        return text;
    }
};

} // namespace

TEST(RegPathText, RootsAndForms)
{
    // Root names match without case in short and long form, and a trailing backslash is dropped.
    // HKCR and other roots are refused, as are empty path segments and an empty text.
    struct Case {
        const char* text;
        bool ok;
        const char* root;
        const char* sub;
    } cases[] = {
        {"HKLM", true, "HKEY_LOCAL_MACHINE", ""},
        {"hklm\\Software\\X", true, "HKEY_LOCAL_MACHINE", "Software\\X"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\", true, "HKEY_LOCAL_MACHINE", "SOFTWARE"},
        {"HKCU\\Software", true, "HKEY_CURRENT_USER", "Software"},
        {"hkey_current_user", true, "HKEY_CURRENT_USER", ""},
        {"HKCR\\x", false, "", ""},
        {"HKLMX\\x", false, "", ""},
        {"HKLM\\\\x", false, "", ""},
        {"HKLM\\a\\\\b", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        RegPath p;
        EXPECT_EQ(ParseRegPath(c.text, p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(p.rootName, c.root) << c.text;
            EXPECT_EQ(p.subKey, c.sub) << c.text;
        }
    }
}

TEST_F(RegFile, ExportWritesRegedit4)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters"), 0);
    k.SetString("LogPath", "C:\\Logs \"main\"");
    k.SetDword("Port", 10);
    const BYTE bin[] = {1, 2, 0xAB};
    k.SetBinary("object", bin, sizeof bin);
    k.SetString("Expand", "%T%", REG_EXPAND_SZ);
    k.SetMultiString("List", {"a", "b"});
    k.SetQword("Q", 10);
    k.SetString("", "default");
    const char withBreak[] = "two\nlines";
    k.Set("Break", REG_SZ, withBreak, sizeof withBreak);
    k.Set("NoZero", REG_SZ, "ab", 2);
    RegKey sub;
    ASSERT_EQ(sub.Create(k.Get(), "Sub"), 0);

    // The default value @ comes first although it was set last; the others appear in the order
    // they were set here. Quotes and backslashes are escaped, a dword is eight lowercase hex
    // digits, and other types are hex(type) bytes, little-endian for the qword. A text with a line
    // break or without an ending zero cannot be a quoted string, so it is written as hex(1) with
    // its exact bytes. Each section ends with an empty line, and the subkey follows its parent.
    EXPECT_EQ(Export(kKey),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters]\n"
              "@=\"default\"\n"
              "\"LogPath\"=\"C:\\\\Logs \\\"main\\\"\"\n"
              "\"Port\"=dword:0000000a\n"
              "\"object\"=hex:01,02,ab\n"
              "\"Expand\"=hex(2):25,54,25,00\n"
              "\"List\"=hex(7):61,00,62,00,00\n"
              "\"Q\"=hex(b):0a,00,00,00,00,00,00,00\n"
              "\"Break\"=hex(1):74,77,6f,0a,6c,69,6e,65,73,00\n"
              "\"NoZero\"=hex(1):61,62\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters\\Sub]\n"
              "\n");
}

TEST_F(RegFile, LongHexWrapsAndReadsBack)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_CURRENT_USER, "SOFTWARE\\Blob"), 0);
    std::vector<BYTE> big(428);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = BYTE(i * 7);
    k.SetBinary("object", big.data(), big.size());
    std::string text = Export("HKCU\\SOFTWARE\\Blob");
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u);
    // A long hex value continues with a comma, a backslash, a line break and two spaces of indent.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);

    k.DeleteValue("object");
    std::string error;
    // Importing the wrapped text must join the continuation lines back into the original bytes.
    ASSERT_EQ(ImportRegText(text, error), ERROR_SUCCESS) << error;
    std::vector<BYTE> back;
    ASSERT_EQ(k.GetBinary("object", back), ERROR_SUCCESS);
    EXPECT_EQ(back, big);
}

TEST_F(RegFile, RoundTripKeepsEveryValueExactly)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Round\\Deep\\Deeper"), 0);
    k.SetString("quote\"and\\slash", "value with \"quotes\" and \\");
    // Type 0x1234 has no name of its own, so it is kept as hex(1234).
    k.Set("Raw", 0x1234, "xy", 2);
    k.Set("None", REG_NONE, nullptr, 0);
    // A two-byte REG_DWORD cannot be written as dword:, which carries four bytes, so it goes out
    // as hex(4) and comes back unchanged.
    k.Set("ShortDword", REG_DWORD, "ab", 2);
    k.SetString("Umlaut", "Grüße");
    k.SetString("", "");
    std::string before = Export("HKLM\\SOFTWARE\\Round");
    std::string error;
    ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Round"), ERROR_SUCCESS);
    ASSERT_EQ(ImportRegText(before, error), ERROR_SUCCESS) << error;
    // Deleting the tree and importing the earlier export must give an identical export, including
    // names with quotes and backslashes, empty values and UTF-8 text.
    EXPECT_EQ(Export("HKLM\\SOFTWARE\\Round"), before);
    EXPECT_NE(before.find("\"Raw\"=hex(1234):78,79"), std::string::npos);
    EXPECT_NE(before.find("\"ShortDword\"=hex(4):61,62"), std::string::npos);
}

TEST_F(RegFile, ImportDeletesKeysAndValues)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Imp\\Old\\Older"), 0);
    RegKey imp;
    ASSERT_EQ(imp.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Imp"), 0);
    imp.SetDword("gone", 1);
    imp.SetDword("kept", 1);
    std::string error;
    // The import accepts a UTF-8 byte-order mark, CRLF line ends, comment lines, spaces around =,
    // the short root name and a hex value continued on the next line. [-key] removes a key with
    // its subkeys and "name"=- removes a value; doing either to something that does not exist is
    // no error.
    ASSERT_EQ(ImportRegText("\xEF\xBB\xBFREGEDIT4\r\n"
                            "; a comment\r\n"
                            "\r\n"
                            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Imp\\Old]\r\n"
                            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Imp\\NeverThere]\r\n"
                            "[HKLM\\SOFTWARE\\Imp]\r\n"
                            "\"gone\"=-\r\n"
                            "\"never\"=-\r\n"
                            "\"new\" = dword:FFFFFFFF\r\n"
                            "\"bin\"=hex:01,\\\r\n"
                            "  02,03\r\n",
                            error),
              ERROR_SUCCESS)
        << error;
    RegKey old;
    // Old is gone together with its subkey Older.
    EXPECT_EQ(old.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Imp\\Old"), ERROR_FILE_NOT_FOUND);
    DWORD d = 0;
    EXPECT_EQ(imp.GetDword("gone", d), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(imp.DwordOr("kept", 0), 1u);
    EXPECT_EQ(imp.DwordOr("new", 0), 0xFFFFFFFFu);
    std::vector<BYTE> bin;
    ASSERT_EQ(imp.GetBinary("bin", bin), ERROR_SUCCESS);
    EXPECT_EQ(bin, (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(RegFile, Version5FilesCarryUtf16Text)
{
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\V5]\n"
                       "\"Multi\"=hex(7):61,00,fc,00,00,00,62,00,00,00,00,00\n"
                       "\"Name\"=\"Grüße\"\n";
    std::u16string units;
    // Each wide character becomes one 16-bit unit, which is enough for this text.
    for (wchar_t c : NarrowToWide(text))
        units.push_back(char16_t(c));
    // FF FE is the UTF-16 little-endian byte-order mark, and each unit follows low byte first.
    std::string utf16 = "\xFF\xFE";
    for (char16_t u : units) {
        utf16.push_back(char(u & 0xFF));
        utf16.push_back(char(u >> 8));
    }
    std::string error;
    ASSERT_EQ(ImportRegText(utf16, error), ERROR_SUCCESS) << error;
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "SOFTWARE\\V5"), 0);
    std::vector<std::string> multi;
    // In a version 5 file the hex(7) bytes are UTF-16 units, and they come back as UTF-8 strings.
    ASSERT_EQ(k.GetMultiString("Multi", multi), ERROR_SUCCESS);
    EXPECT_EQ(multi, (std::vector<std::string>{"aü", "b"}));
    EXPECT_EQ(k.StringOr("Name", ""), "Grüße");
}

TEST_F(RegFile, MalformedFilesChangeNothing)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Safe"), 0);
    k.SetDword("v", 1);
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 1: the file is empty"},
        {"[HKLM\\SOFTWARE\\Safe]\n", "line 1: the file does not start with \"REGEDIT4\""},
        {"REGEDIT4\n\"v\"=dword:2\n", "line 2: a value before the first key"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe\n", "line 2: the key name has no closing \"]\""},
        {"REGEDIT4\n[HKCR\\x]\n", "line 2: \"HKCR\\x\" is not a key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER"},
        {"REGEDIT4\n[-HKLM]\n", "line 2: a root key cannot be deleted"},
        {"REGEDIT4\n[-HKLM\\SOFTWARE\\Safe]\n\"v\"=dword:2\n", "line 3: a value under a key that is being deleted"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v=dword:2\n",
         "line 3: the value name is not a closed, correctly escaped text"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"dword:2\n", "line 3: \"=\" expected after the value name"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=\"open\n", "line 3: the text is not closed or not correctly escaped"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=\"a\\qb\"\n",
         "line 3: the text is not closed or not correctly escaped"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=dword:123456789\n", "line 3: dword: needs 1 to 8 hexadecimal digits"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=dword:\n", "line 3: dword: needs 1 to 8 hexadecimal digits"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=hex:1g\n",
         "line 3: hex data must be two-digit bytes separated by commas"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=hex:01,,02\n",
         "line 3: hex data must be two-digit bytes separated by commas"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=hex(z):01\n", "line 3: hex(type) needs a hexadecimal type number"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=hex:01,\\\n",
         "line 3: the hex data goes on past the end of the file"},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=word:2\n",
         "line 3: the data is neither a text, dword:, hex: nor \"-\""},
        {"REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\ngarbage\n", "line 3: not a key, a value or a comment"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Every malformed file is refused with ERROR_INVALID_DATA and an error naming the 1-based
        // line where reading stopped.
        EXPECT_EQ(ImportRegText(c.text, error), ERROR_INVALID_DATA) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Valid lines before the bad one change nothing either.
    std::string error;
    EXPECT_EQ(
        ImportRegText("REGEDIT4\n[HKLM\\SOFTWARE\\Safe]\n\"v\"=dword:2\n[HKLM\\SOFTWARE\\New]\n\"x\"=hex:zz\n", error),
        ERROR_INVALID_DATA);
    // The valid dword:2 line before the bad hex was not applied and the New key was not created,
    // so the file is refused as a whole.
    EXPECT_EQ(k.DwordOr("v", 0), 1u);
    RegKey n;
    EXPECT_EQ(n.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\New"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFile, HiddenValuesAndUnwritableNames)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_CURRENT_USER, "Software\\Zelvant Datentechnik"), 0);
    k.SetString("Password", "secret");
    k.SetString("User", "admin");
    RegExportOptions options;
    // The hide callback gets the key and value names, and a hidden value is exported as "(hidden)"
    // in place of its data.
    options.hide = [](const std::string&, const std::string& name) { return name == "Password"; };
    std::string text, error;
    ASSERT_EQ(ExportRegText(Path("HKCU\\Software\\Zelvant Datentechnik"), text, error, options), ERROR_SUCCESS);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("\"Password\"=\"(hidden)\""), std::string::npos);
    EXPECT_NE(text.find("\"User\"=\"admin\""), std::string::npos);

    // A line break in a value name cannot be written in this format, so the export fails and its
    // error names the reason.
    k.SetDword("bad\nname", 1);
    EXPECT_EQ(ExportRegText(Path("HKCU\\Software\\Zelvant Datentechnik"), text, error), ERROR_INVALID_DATA);
    EXPECT_NE(error.find("line break"), std::string::npos);

    EXPECT_EQ(ExportRegText(Path("HKCU\\Software\\Missing"), text, error), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFile, ExportFileIsReplacedWhole)
{
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\F"), 0);
    k.SetDword("v", 3);
    std::string file = (root.path() / "out.reg").string();
    tsltest::WriteFile(file, "old contents");
    std::string error;
    ASSERT_EQ(ExportRegFile(Path("HKLM\\SOFTWARE\\F"), file, error), ERROR_SUCCESS) << error;
    // The old contents are gone and the file holds only the new export.
    EXPECT_EQ(tsltest::ReadFile(file), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\F]\n\"v\"=dword:00000003\n\n");
    // A failed export leaves the old file.
    EXPECT_EQ(ExportRegFile(Path("HKLM\\SOFTWARE\\Nope"), file, error), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(tsltest::ReadFile(file).find("dword:00000003"), std::string::npos);
    // A path in a directory that does not exist fails, and the error text names that path.
    EXPECT_NE(ExportRegFile(Path("HKLM\\SOFTWARE\\F"), (root.path() / "no/such/dir.reg").string(), error),
              ERROR_SUCCESS);
    EXPECT_NE(error.find("no/such/dir.reg"), std::string::npos);
}
