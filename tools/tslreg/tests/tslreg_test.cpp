/*
 * Tests the registry command-line tool in two ways: Tslreg runs RunTslreg in this process with
 * string streams, and Process forks and execs the built program with pipes for its output. The
 * tests add values and check query's exact output, check that bad input exits 1 with empty stdout
 * and a set stderr, check prompting before overwrites and deletes, and round-trip keys through
 * export and import. Registry state carries from one call to the next within a test, so the order
 * of calls in each test matters. Each test owns a TempRoot, which the export and import tests use
 * for their file paths.
 */
#include "tools/tslreg/tslreg_cli.h"

#include "platform/registry.h"
#include "testing/temp_root.h"

#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tsl;

namespace {

// Exit code and captured streams of one run; code stays -1 when the child did not exit normally.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads until read returns 0 at end of file or -1 on error, then closes the descriptor, so each
// pipe end can be drained only once.
std::string Drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, std::size_t(n));
    close(fd);
    return s;
}

// Runs the tslreg program with the arguments (no shell), stdin from a file or /dev/null.
Result Process(std::vector<std::string> args, const std::string& stdinFile = "/dev/null")
{
    // execv does not search PATH and takes argv[0] from the list, so the full program path is both
    // the file to run and the first argument.
    std::string program = tsltest::BuiltProgram("tools/tslreg/tslreg").string();
    args.insert(args.begin(), program);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    // In the child, stdin comes from stdinFile and stdout and stderr go to the write ends of the
    // two pipes; the read ends are closed there.
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdinFile.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // _exit rather than exit if execv fails, so the forked copy of the test process runs no
        // exit handlers; the parent then sees code 127.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must close its write ends, or Drain would never see end of file while this
    // process still holds them open.
    close(out[1]);
    close(err[1]);
    Result r;
    // Outputs are small; read stderr after stdout.
    r.out = Drain(out[0]);
    r.err = Drain(err[0]);
    int status = 0;
    // Waits only after both pipes reached end of file; a child killed by a signal leaves code -1.
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs the commands in this process; `answers` is what a person at a terminal types.
Result Tslreg(const std::vector<std::string>& args, const std::string& answers = "", bool interactive = false)
{
    // The answers string serves as stdin, and interactive decides whether MustConfirm prompts or
    // fails asking for /f.
    std::istringstream in(answers);
    std::ostringstream out, err;
    Result r;
    r.code = tslreg::RunTslreg(args, in, out, err, interactive);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Given with the short root and a name holding a space; query and export print it with
// HKEY_LOCAL_MACHINE instead.
constexpr const char* kKey = "HKLM\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters";

class TslregTest : public ::testing::Test {
protected:
    tsltest::TempRoot root;
};

} // namespace

// Each case pairs add options with the line query prints. Numbers are decimal or 0x hex and print
// as lowercase hex: "0x0A2B" is 2603, shown 0xa2b; "30" shows 0x1e; 4294967296 is 2^32, shown
// 0x100000000. Type names match in any case ("reg_dword"). Binary prints as uppercase pairs,
// "0102ab" as 0102AB. REG_NONE with no /d stores no bytes, so its line ends after the four spaces.
TEST_F(TslregTest, AddsValuesOfEveryTypeAndQueriesThem)
{
    struct Case {
        std::vector<std::string> add;
        std::string line;
    } cases[] = {
        {{"/v", "ServerName", "/d", "central.example"}, "    ServerName    REG_SZ    central.example"},
        {{"/v", "Port", "/t", "REG_DWORD", "/d", "0x0A2B"}, "    Port    REG_DWORD    0xa2b"},
        {{"/v", "Timeout", "/t", "reg_dword", "/d", "30"}, "    Timeout    REG_DWORD    0x1e"},
        {{"/v", "Big", "/t", "REG_QWORD", "/d", "4294967296"}, "    Big    REG_QWORD    0x100000000"},
        {{"/v", "Blob", "/t", "REG_BINARY", "/d", "0102ab"}, "    Blob    REG_BINARY    0102AB"},
        {{"/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b c"}, "    List    REG_MULTI_SZ    a\\0b c"},
        {{"/v", "Sep", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "x#y"}, "    Sep    REG_MULTI_SZ    x\\0y"},
        {{"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\x"}, "    Path    REG_EXPAND_SZ    %TEMP%\\x"},
        {{"/ve", "/d", "default text"}, "    (Default)    REG_SZ    default text"},
        {{"/v", "Nothing", "/t", "REG_NONE"}, "    Nothing    REG_NONE    "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"add", kKey};
        args.insert(args.end(), c.add.begin(), c.add.end());
        Result r = Tslreg(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "The operation completed successfully.\n");
    }
    // The expected listing follows the order of the adds, so this relies on the values coming back
    // in the order they were written.
    Result q = Tslreg({"query", kKey});
    ASSERT_EQ(q.code, 0) << q.err;
    std::string expected = "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters\n";
    for (const Case& c : cases)
        expected += c.line + "\n";
    EXPECT_EQ(q.out, expected);

    // Name lookup ignores case: "port" finds Port and the line shows the stored spelling.
    Result one = Tslreg({"query", kKey, "/v", "port"});
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters\n"
                       "    Port    REG_DWORD    0xa2b\n");

    // The API sees what the tool wrote.
    RegKey k;
    // Reads back through the registry API to show the tool wrote real DWORD and binary data, not
    // only text that query reproduces.
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters"), 0);
    EXPECT_EQ(k.DwordOr("Port", 0), 0xA2Bu);
    std::vector<BYTE> blob;
    ASSERT_EQ(k.GetBinary("Blob", blob), 0);
    EXPECT_EQ(blob, (std::vector<BYTE>{1, 2, 0xAB}));
}

// Without /s, query shows the key's own block, then a blank line and the full path of each subkey,
// A before B although B was made first. With /s every key gets its own block, depth first. With /v
// and /s, only keys holding a matching value print, followed by the count line, and "X" matches
// "x".
TEST_F(TslregTest, QueryListsSubkeysAndSearches)
{
    ASSERT_EQ(Tslreg({"add", "HKCU\\Software\\T\\B", "/v", "x", "/d", "1"}).code, 0);
    // An add without /v only creates the key.
    ASSERT_EQ(Tslreg({"add", "HKCU\\Software\\T\\A"}).code, 0);
    ASSERT_EQ(Tslreg({"add", "HKCU\\Software\\T\\A\\Deep", "/v", "x", "/t", "REG_DWORD", "/d", "2"}).code, 0);
    Result r = Tslreg({"query", "HKCU\\Software\\T"});
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\T\n\nHKEY_CURRENT_USER\\Software\\T\\A\n"
                     "HKEY_CURRENT_USER\\Software\\T\\B\n");
    r = Tslreg({"query", "HKCU\\Software\\T", "/s"});
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\T\n"
                     "\nHKEY_CURRENT_USER\\Software\\T\\A\n"
                     "\nHKEY_CURRENT_USER\\Software\\T\\A\\Deep\n    x    REG_DWORD    0x2\n"
                     "\nHKEY_CURRENT_USER\\Software\\T\\B\n    x    REG_SZ    1\n");
    r = Tslreg({"query", "HKCU\\Software\\T", "/v", "X", "/s"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\T\\A\\Deep\n    x    REG_DWORD    0x2\n"
                     "\nHKEY_CURRENT_USER\\Software\\T\\B\n    x    REG_SZ    1\n"
                     "End of search: 2 match(es) found.\n");
}

// Every case must exit 1 and write nothing to stdout; stderr must match exactly when given, else
// just be non-empty. "zz" reports "0xzz" because each hex pair is parsed with a 0x prefix. "-1"
// fails since '-' is no digit, and 4294967296 exceeds 0xFFFFFFFF. Overwriting Port or deleting the
// key without /f fails since no terminal is given. "/x.r" is taken as a path because "/" and three
// more characters is no option.
TEST_F(TslregTest, BadInputGivesAClearErrorAndExitCode1)
{
    ASSERT_EQ(Tslreg({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "1"}).code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"query", "HKLM\\SOFTWARE\\Missing"},
         "ERROR: The system was unable to find the specified registry key or value.\n"},
        {{"query", kKey, "/v", "Missing"},
         "ERROR: The system was unable to find the specified registry key or value.\n"},
        {{"query", "HKCR\\x"},
         "tslreg: \"HKCR\\x\" is not a key: it must start with HKLM, HKCU, HKEY_LOCAL_MACHINE "
         "or HKEY_CURRENT_USER and hold no empty names\n"},
        {{"query", "\\\\host\\HKLM\\x"}, "tslreg: remote registries are not supported: \\\\host\\HKLM\\x\n"},
        {{"frobnicate", "HKLM"}, ""},
        {{"query"}, "tslreg: query needs one key\n"},
        {{"add", kKey, "/v"}, "tslreg: the option /v needs a value name\n"},
        {{"add", kKey, "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"},
         "tslreg: \"4294967296\" is not a number that fits REG_DWORD\n"},
        {{"add", kKey, "/v", "x", "/t", "REG_DWORD", "/d", "-1"},
         "tslreg: \"-1\" is not a number that fits REG_DWORD\n"},
        {{"add", kKey, "/v", "x", "/t", "REG_BINARY", "/d", "abc"},
         "tslreg: \"abc\" is not an even number of hexadecimal digits\n"},
        {{"add", kKey, "/v", "x", "/t", "REG_BINARY", "/d", "zz"},
         "tslreg: \"0xzz\" is not a number that fits a byte\n"},
        {{"add", kKey, "/v", "x", "/t", "REG_LINK"}, ""},
        {{"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "2"},
         "tslreg: Value Port exists, overwrite? Give /f to go ahead without asking.\n"},
        {{"add", kKey, "/d", "x"}, "tslreg: give /v <name> or /ve for the value that /t and /d describe\n"},
        {{"delete", "HKLM", "/f"}, "tslreg: a root key cannot be deleted\n"},
        {{"delete", kKey}, ""},
        {{"delete", kKey, "/v", "Nope", "/f"},
         "ERROR: The system was unable to find the specified registry key or value.\n"},
        {{"import", "/no/such/file.reg"}, "tslreg: cannot read /no/such/file.reg: No such file or directory\n"},
        {{"import", "/x.r"}, "tslreg: cannot read /x.r: No such file or directory\n"},
        {{"query", kKey, "/q"}, "tslreg: unknown option /q\n"},
        {{"export", kKey}, "tslreg: export needs a key and a file\n"},
    };
    for (const Case& c : cases) {
        Result r = Tslreg(c.args);
        EXPECT_EQ(r.code, 1) << c.args[0];
        if (!c.err.empty())
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.out, "");
    }
    // Nothing of that changed the value.
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters"), 0);
    EXPECT_EQ(k.DwordOr("Port", 0), 1u);
    // No arguments prints the usage and exits 1; "/?" prints it and exits 0.
    EXPECT_EQ(Tslreg({}).code, 1);
    EXPECT_EQ(Tslreg({"/?"}).code, 0);
}

// On a terminal the prompt goes to stdout without a newline; "n" cancels with exit 1 and keeps the
// value, "Yes" is accepted in any case, and "y" lets the key delete go ahead.
TEST_F(TslregTest, AsksBeforeOverwritingOnATerminal)
{
    ASSERT_EQ(Tslreg({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "1"}).code, 0);
    Result no = Tslreg({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "2"}, "n\n", true);
    EXPECT_EQ(no.code, 1);
    EXPECT_EQ(no.out, "Value Port exists, overwrite? (Yes/No)? ");
    EXPECT_EQ(no.err, "tslreg: The operation was canceled by the user.\n");
    EXPECT_NE(Tslreg({"query", kKey, "/v", "Port"}).out.find("0x1\n"), std::string::npos);
    Result yes = Tslreg({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "2"}, "Yes\n", true);
    EXPECT_EQ(yes.code, 0);
    EXPECT_NE(Tslreg({"query", kKey, "/v", "Port"}).out.find("0x2\n"), std::string::npos);
    Result del = Tslreg({"delete", kKey}, "y\n", true);
    EXPECT_EQ(del.code, 0) << del.err;
    EXPECT_EQ(Tslreg({"query", kKey}).code, 1);
}

// Runs the real binary: 4711 is 0x1267. Its stdin is /dev/null, which is no terminal, so the
// second add is refused instead of prompting.
TEST_F(TslregTest, TheProgramItself)
{
    Result add = Process({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "4711"});
    EXPECT_EQ(add.code, 0) << add.err;
    Result q = Process({"query", kKey, "/v", "Port"});
    EXPECT_EQ(q.code, 0);
    EXPECT_NE(q.out.find("    Port    REG_DWORD    0x1267\n"), std::string::npos);
    // Without a terminal nothing is asked: /f is needed.
    Result again = Process({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "1"});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "tslreg: Value Port exists, overwrite? Give /f to go ahead without asking.\n");
    Result missing = Process({"query", "HKLM\\SOFTWARE\\Missing"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "ERROR: The system was unable to find the specified registry key or value.\n");
    EXPECT_EQ(Process({}).code, 1);
}

// /v removes one value, /va removes every value of the key but keeps its subkeys, and a key delete
// removes the whole tree.
TEST_F(TslregTest, DeleteValuesAndKeys)
{
    ASSERT_EQ(Tslreg({"add", "HKLM\\SOFTWARE\\D\\Sub", "/v", "a", "/d", "1"}).code, 0);
    ASSERT_EQ(Tslreg({"add", "HKLM\\SOFTWARE\\D", "/v", "a", "/d", "1"}).code, 0);
    ASSERT_EQ(Tslreg({"add", "HKLM\\SOFTWARE\\D", "/v", "b", "/d", "2"}).code, 0);
    EXPECT_EQ(Tslreg({"delete", "HKLM\\SOFTWARE\\D", "/v", "a", "/f"}).code, 0);
    EXPECT_EQ(Tslreg({"query", "HKLM\\SOFTWARE\\D", "/v", "a"}).code, 1);
    EXPECT_EQ(Tslreg({"query", "HKLM\\SOFTWARE\\D", "/v", "b"}).code, 0);
    EXPECT_EQ(Tslreg({"delete", "HKLM\\SOFTWARE\\D", "/va", "/f"}).code, 0);
    EXPECT_EQ(Tslreg({"query", "HKLM\\SOFTWARE\\D", "/v", "b"}).code, 1);
    EXPECT_EQ(Tslreg({"query", "HKLM\\SOFTWARE\\D\\Sub", "/v", "a"}).code, 0); // /va keeps subkeys
    EXPECT_EQ(Tslreg({"delete", "HKLM\\SOFTWARE\\D", "/f"}).code, 0);
    EXPECT_EQ(Tslreg({"query", "HKLM\\SOFTWARE\\D"}).code, 1);
}

// Export writes REGEDIT4, then each key in brackets with the long root name and a blank line after
// it: DWORD as eight hex digits (10 is 0000000a), binary as comma-separated pairs, quotes and
// backslashes in names and strings escaped, the default value as @, and the child after its
// parent.
TEST_F(TslregTest, ExportImportRoundTrip)
{
    ASSERT_EQ(Tslreg({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "10"}).code, 0);
    ASSERT_EQ(Tslreg({"add", kKey, "/v", "object", "/t", "REG_BINARY", "/d", "00ff10"}).code, 0);
    ASSERT_EQ(Tslreg({"add", kKey, "/v", "Log \"Path\"", "/d", "C:\\Logs"}).code, 0);
    ASSERT_EQ(Tslreg({"add", kKey + std::string("\\Child"), "/ve", "/d", "x"}).code, 0);
    std::string file = (root.path() / "proxy.reg").string();
    Result e = Tslreg({"export", kKey, file});
    ASSERT_EQ(e.code, 0) << e.err;
    std::string text = tsltest::ReadFile(file);
    EXPECT_EQ(text, "REGEDIT4\n\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters]\n"
                    "\"Port\"=dword:0000000a\n"
                    "\"object\"=hex:00,ff,10\n"
                    "\"Log \\\"Path\\\"\"=\"C:\\\\Logs\"\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik\\tessaline\\tslProxy\\Parameters\\Child]\n"
                    "@=\"x\"\n"
                    "\n");
    // An existing file needs /y.
    EXPECT_EQ(Tslreg({"export", kKey, file}).code, 1);
    // /y lets export replace an existing file; "-" writes the same text to stdout.
    EXPECT_EQ(Tslreg({"export", kKey, file, "/y"}).code, 0);
    Result out = Tslreg({"export", kKey, "-"});
    EXPECT_EQ(out.out, text);

    // Deleting the vendor key removes the whole tree, so the following import must rebuild it and
    // export the same bytes again.
    ASSERT_EQ(Tslreg({"delete", "HKLM\\SOFTWARE\\Zelvant Datentechnik", "/f"}).code, 0);
    Result i = Tslreg({"import", file});
    ASSERT_EQ(i.code, 0) << i.err;
    Result again = Tslreg({"export", kKey, "-"});
    EXPECT_EQ(again.out, text);

    // The program reads standard input too.
    ASSERT_EQ(Tslreg({"delete", "HKLM\\SOFTWARE\\Zelvant Datentechnik", "/f"}).code, 0);
    // The file becomes the child's stdin, and "-" makes import read it from there.
    Result fromStdin = Process({"import", "-"}, file);
    ASSERT_EQ(fromStdin.code, 0) << fromStdin.err;
    EXPECT_EQ(Process({"export", kKey, "-"}).out, text);
}

TEST_F(TslregTest, MalformedImportChangesNothing)
{
    ASSERT_EQ(Tslreg({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "10"}).code, 0);
    std::string file = (root.path() / "bad.reg").string();
    tsltest::WriteFile(file, "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelvant Datentechnik]\n"
                             "[HKLM\\SOFTWARE\\Other]\n\"a\"=dword:1\n\"b\"=hex:0g\n");
    Result r = Tslreg({"import", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "tslreg: " + file + ": line 6: hex data must be two-digit bytes separated by commas\n");
    EXPECT_EQ(Tslreg({"query", kKey, "/v", "Port"}).code, 0);
    EXPECT_EQ(Tslreg({"query", "HKLM\\SOFTWARE\\Other"}).code, 1);
}
