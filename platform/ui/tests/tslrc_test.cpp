// The resource compiler run as a program: malformed sources give "file:line: error: ..." on
// standard error, a non-zero exit and no output file.
#include "platform/spawn.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using tsltest::ReadFile;

namespace {

// Path of the built tslrc program, computed once when the file's statics are initialised and used
// by every test here.
const std::string kTslrc = tsltest::BuiltProgram("tools/tslrc/tslrc").string();

void Write(const fs::path& p, const std::string& text)
{
    tsltest::WriteFile(p, text);
}

// Writes the source to bad.rc and compiles it as module "bad" into out.cpp. This is why every
// expected error prefix names bad.rc.
tsl::CaptureResult Compile(const fs::path& dir, const std::string& source)
{
    Write(dir / "bad.rc", source);
    return tsl::RunAndCapture(
        {kTslrc, "--module", "bad", "--output", (dir / "out.cpp").string(), (dir / "bad.rc").string()});
}

// Fixture with a temporary folder holding ids.h, which defines IDD_ONE as 1 and IDC_A as 10, and
// text.png, which holds text. The "not a picture" case reads that file.
class Tslrc : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write(dir_ / "ids.h", "#define IDD_ONE 1\n#define IDC_A 10\n");
        Write(dir_ / "text.png", "not a picture");
    }
    tsltest::TempDir tmp_{"tslrc"};
    // A reference to the folder's path; it is declared after tmp_, so tmp_ already exists when it
    // is bound.
    const fs::path& dir_ = tmp_.path();
};

} // namespace

TEST_F(Tslrc, MalformedSourcesAreReportedWithFileAndLine)
{
    struct Case {
        const char* what;
        std::string source;
        int line;
        const char* message;
    } cases[] = {
        {"unknown symbol",
         "#include \"ids.h\"\nIDD_ONE DIALOGEX 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"a\", IDC_NOPE, 1, 2, 3, 4\nEND\n", 4,
         "unknown symbol IDC_NOPE"},
        {"string not closed", "STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", 3, "string is not closed"},
        {"missing END", "1 MENU\nBEGIN\n  MENUITEM \"a\", 5\n", 4, "file ends before END"},
        {"string twice", "STRINGTABLE\nBEGIN\n  7 \"a\"\n  7 \"b\"\nEND\n", 4, "string 7 defined twice (first at "},
        {"dialog twice", "LANGUAGE 7, 1\n1 DIALOGEX 0,0,1,1\nBEGIN\nEND\n1 DIALOGEX 0,0,1,1\nBEGIN\nEND\n", 5,
         "resource defined twice for language 1031"},
        {"not a picture", "1 BITMAP \"text.png\"\n", 1, "is neither a PNG nor a BMP file"},
        {"missing picture", "\n1 ICON \"nothing.png\"\n", 2, "cannot read"},
        {"missing include", "#include \"nothing.h\"\n", 1, "include file nothing.h not found"},
        {"unknown type", "1 FOO\n", 1, "unknown resource type FOO"},
        {"unknown control", "1 DIALOGEX 0,0,1,1\nBEGIN\n  SLIDER 1, 2, 3, 4, 5\nEND\n", 3,
         "unknown control statement 'SLIDER'"},
        {"accelerator option", "1 ACCELERATORS\nBEGIN\n  \"A\", 1, VIRTKEY, META\nEND\n", 3,
         "unknown accelerator option 'META'"},
        {"id too large", "STRINGTABLE\nBEGIN\n  70000 \"a\"\nEND\n", 3, "string id 70000 does not fit 16 bits"},
        {"empty popup", "1 MENU\nBEGIN\n  POPUP \"a\"\n  BEGIN\n  END\nEND\n", 3, "POPUP without items"},
        {"conditional", "#if 1\n", 1, "#if is not supported"},
        {"bad utf-8", "STRINGTABLE\nBEGIN\n  1 \"\xff\"\nEND\n", 3, "not valid UTF-8"},
        {"missing comma", "1 DIALOGEX 0 0, 1, 1\nBEGIN\nEND\n", 1, "expected ','"},
        {"classic dialog", "1 DIALOG 0, 0, 1, 1\n", 1, "write DIALOGEX"},
    };
    for (const auto& c : cases) {
        // The old out.cpp is removed first, so the final check proves this run wrote no output
        // rather than finding the previous one.
        fs::remove(dir_ / "out.cpp");
        auto r = Compile(dir_, c.source);
        // A non-zero startError means the program could not be started at all, so the loop stops
        // instead of reporting every case.
        ASSERT_EQ(r.startError, 0) << kTslrc;
        EXPECT_EQ(r.wait.status, tsl::WaitResult::Status::Exited) << c.what;
        EXPECT_EQ(r.wait.code, 1) << c.what;
        std::string prefix = (dir_ / "bad.rc").string() + ":" + std::to_string(c.line) + ": error: ";
        // rfind with position 0 returns 0 only when standard error starts with the prefix, so the
        // error must be the first thing printed.
        EXPECT_EQ(r.errors.rfind(prefix, 0), 0u) << c.what << ": " << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
        EXPECT_FALSE(fs::exists(dir_ / "out.cpp")) << c.what;
    }
}

TEST_F(Tslrc, ErrorsInAnIncludedHeaderNameTheHeader)
{
    Write(dir_ / "broken.h", "#define A 1\n#define B (A +\n");
    auto r = Compile(dir_, "#include \"broken.h\"\n");
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_EQ(r.errors.rfind((dir_ / "broken.h").string() + ":2: error: ", 0), 0u) << r.errors;
}

TEST_F(Tslrc, UsageErrorsExitNonZero)
{
    auto r = tsl::RunAndCapture({kTslrc, "--module", "m"});
    EXPECT_EQ(r.wait.code, 2);
    EXPECT_NE(r.errors.find("usage: tslrc"), std::string::npos);
    r = tsl::RunAndCapture(
        {kTslrc, "--module", "m", "--output", (dir_ / "o.cpp").string(), (dir_ / "none.rc").string()});
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_NE(r.errors.find("none.rc:0: error: cannot read the file"), std::string::npos) << r.errors;
}

// A good source writes the C++ module and a depfile listing both the source and the header it
// includes. The expected 2057 is LANGUAGE 9, 2 as 9 + 2 * 1024, and 6 is the string-table resource
// type.
TEST_F(Tslrc, GoodSourceWritesTheModuleAndItsDependencies)
{
    Write(dir_ / "good.rc", "#include \"ids.h\"\nLANGUAGE 9, 2\nSTRINGTABLE\nBEGIN\n  IDC_A \"ten\"\nEND\n");
    auto out = dir_ / "good.cpp";
    auto dep = dir_ / "good.d";
    auto r = tsl::RunAndCapture(
        {kTslrc, "--module", "good", "--output", out.string(), "--depfile", dep.string(), (dir_ / "good.rc").string()});
    // A failed compile stops here, since the output files would not exist to be read.
    ASSERT_EQ(r.wait.code, 0) << r.errors;
    std::string cpp = ReadFile(out);
    EXPECT_NE(cpp.find("RegisterResourceModule(\"good\""), std::string::npos);
    EXPECT_NE(cpp.find("{6, nullptr, 1, nullptr, 2057,"), std::string::npos); // block 1 of string 10
    std::string deps = ReadFile(dep);
    EXPECT_NE(deps.find("ids.h"), std::string::npos);
    EXPECT_NE(deps.find("good.rc"), std::string::npos);
    // Both replaced whole: nothing but the outputs is left beside them.
    EXPECT_EQ(tmp_.Names(), (std::vector<std::string>{"good.cpp", "good.d", "good.rc", "ids.h", "text.png"}));
}

// A folder that does not exist for the output makes tslrc print the system's reason and exit 1.
TEST_F(Tslrc, AnOutputThatCannotBeWrittenNamesTheReasonAndKeepsTheOldFile)
{
    Write(dir_ / "good.rc", "LANGUAGE 9, 2\nSTRINGTABLE\nBEGIN\n  1 \"one\"\nEND\n");
    auto r = tsl::RunAndCapture(
        {kTslrc, "--module", "good", "--output", (dir_ / "no" / "good.cpp").string(), (dir_ / "good.rc").string()});
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_NE(r.errors.find("tslrc: cannot write " + (dir_ / "no" / "good.cpp").string() + ": No such file"),
              std::string::npos)
        << r.errors;

    // The depfile's name is a folder: the module is written, the folder and its contents stay.
    fs::create_directories(dir_ / "good.d");
    // A file inside the folder named like the depfile shows the folder was not emptied or
    // replaced.
    Write(dir_ / "good.d" / "inside", "kept");
    r = tsl::RunAndCapture({kTslrc, "--module", "good", "--output", (dir_ / "good.cpp").string(), "--depfile",
                            (dir_ / "good.d").string(), (dir_ / "good.rc").string()});
    EXPECT_EQ(r.wait.code, 1);
    EXPECT_NE(r.errors.find("tslrc: cannot write " + (dir_ / "good.d").string() + ": "), std::string::npos) << r.errors;
    EXPECT_EQ(ReadFile(dir_ / "good.d" / "inside"), "kept");
    // The module from this second run stays as good.cpp, and no temporary file is left beside the
    // outputs.
    EXPECT_EQ(tmp_.Names(), (std::vector<std::string>{"good.cpp", "good.d", "good.rc", "ids.h", "text.png"}));
}
