/*
 * Tests BuildTree by loading what it writes with the regular item-list and instance readers, which
 * check the signatures. It also checks that bad descriptions report a line at or after the faulty
 * one and write nothing. It checks that unsafe container names are listed without a folder. It
 * runs the tslsimtree program, both for its exit codes and error text and for signing under the
 * machine alphabet setting.
 */
#include "peers/tslsimtree/TreeBuilder.h"
#include "peers/tslsimtree/tests/alphabet_setting.h"

#include "platform/spawn.h"

#include "testing/seam.h"
#include "testing/temp_root.h"
#include "tslCommon/InstIO.h"
#include "tslCommon/ItemsIO.h"
#include "tslCommon/TSLError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

using namespace ZEL;
using tsltest::ReadFile;
using tsltest::TempDir;
using tsltest::WriteFile;

namespace {

// Covers a comment line, quoted blanks, indented and nested properties, a Latin-1 list, the admin
// section and a state D object.
const char* kDescription = R"(# a small server
item / ROT ROT name.de=Router name.en=Routers
item / obj top.xml "name.de=Oben und unten"
list /ROT/ uid=5 encoding=ISO-8859-1
item /ROT/ srv r1.xml "name.de=Router M\u00fcnchen" name.en=Munich production flags=rw
item /ROT/ srv r2.xml name.de=Test development
item /ROT/ fil readme.txt name.de=Datei
item /ROT/ nil gone
object /ROT/r1.xml class=router version=2 uid=17 section=Router
  string RIPAdr 127.0.0.1
  number RCPort 5001
  text Label "de=Gro\u00dfer Router" en=Big
  group Net
    string MAC 00:11
    list-property Ports
      entity
        number n 1
      end
    end
  end
  admin
  reference owner user /USR/u.xml
object /ROT/r2.xml class=router state=D
  string RIPAdr 10.0.0.2
)";

// The raw string holds each letter as six literal characters; they are replaced with their two
// UTF-8 bytes before parsing.
std::string Unescape(std::string s)
{
    // The description is UTF-8; the test text spells two letters as \u escapes.
    for (auto [from, to] : {std::pair{"\\u00fc", "\xc3\xbc"}, std::pair{"\\u00df", "\xc3\x9f"}})
        for (size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, 6, to);
    return s;
}

std::vector<std::string> Names(CItemList& list)
{
    std::vector<std::string> out;
    for (const CItemInfo* i = list.First(); i; i = list.Next())
        out.push_back(i->GetItemClass() + " " + i->GetFsName());
    return out;
}

} // namespace

TEST(TreeBuilder, WritesSignedListsAndObjects)
{
    TempDir dir;
    tslsimtree::BuildTree(Unescape(kDescription), dir.path());
    const std::string root = dir.path().string() + "/";

    CItemList top;
    top.Load(root, "$$items.xml"); // signature checked
    EXPECT_EQ(Names(top), (std::vector<std::string>{"ROT ROT", "obj top.xml"}));
    EXPECT_TRUE(top.IsUtf8());

    CItemList rot;
    rot.Load(root + "ROT/", "$$items.xml");
    // The order is the description's order, not a class-ranked one.
    EXPECT_EQ(Names(rot), (std::vector<std::string>{"srv r1.xml", "srv r2.xml", "fil readme.txt", "nil gone"}));
    EXPECT_EQ(rot.GetUid(), "5");
    // The "list /ROT/ encoding=ISO-8859-1" line comes after the ROT item created the list and
    // still applies to it.
    EXPECT_FALSE(rot.IsUtf8());
    const CItemInfo* r1 = rot.First();
    EXPECT_EQ(*r1->GetNameW("de"), L"Router M\u00fcnchen");
    EXPECT_TRUE(r1->IsProduction());
    EXPECT_EQ(r1->GetFlags(), "rw");
    EXPECT_NE(ReadFile(dir.path() / "ROT/$$items.xml").find("\"../tsl-items.dtd\""), std::string::npos);

    CInstance r1doc;
    r1doc.Load(root, "ROT/r1.xml");
    EXPECT_EQ(r1doc.GetClass(), "router");
    EXPECT_EQ(r1doc.GetUid(), "17");
    EXPECT_EQ(r1doc.GetProperty("RIPAdr"), "127.0.0.1");
    EXPECT_EQ(r1doc.GetProperty("RCPort"), "5001");
    const std::string path[] = {"Net", "Ports"};
    // A zero result shows the path Net/Ports was found, so the nesting survived writing.
    EXPECT_EQ(r1doc.SetValueByPath(path, L"x"), 0) << "nesting kept";
    // The one admin entry is the "reference owner" line.
    EXPECT_EQ(r1doc.Admin().Count(), 1u);

    CInstance r2dev;
    r2dev.Load(root, "ROT/$$DEV/r2.xml");
    EXPECT_EQ(r2dev.GetProperty("RIPAdr"), "10.0.0.2");
    // A state D object exists only under "$$DEV/".
    EXPECT_FALSE(fs::exists(dir.path() / "ROT/r2.xml"));
}

TEST(TreeBuilder, ErrorsNameTheLineAndWriteNothing)
{
    const std::pair<std::string, int> cases[] = {
        {"item /../ obj a.xml name.de=A\n", 1},
        {"object /a/../../b.xml\n", 1},
        {"item / obj a.xml\n", 1},                                       // a name is needed
        {"item / obj a.xml name.de=A\nitem / obj a.xml name.de=B\n", 2}, // duplicate
        {"string x y\n", 1},                                             // outside an object
        {"object a.xml\ngroup g\n", 2},                                  // "end" missing (reported at the end)
        {"object a.xml\nend\n", 2},
        {"object a.xml\nnumber n\n", 2},
        {"item / obj \"a.xml name.de=A\n", 1},
        {"frobnicate\n", 1},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        TempDir dir;
        try {
            tslsimtree::BuildTree(text, dir.path() / "tree");
            ADD_FAILURE() << "accepted";
        } catch (const tslsimtree::DescriptionError& e) {
            EXPECT_GE(e.line(), line) << e.what();
        }
        // Parsing ends before any writing, so not even the root folder is made.
        EXPECT_FALSE(fs::exists(dir.path() / "tree"));
    }
}

TEST(TreeBuilder, HostileNamesAreListedButGetNoFolder)
{
    TempDir dir;
    // ".." and "a/b" are valid fsnames for the list but fail SafeSegment, so neither gets a child
    // list.
    tslsimtree::BuildTree("item / ROT .. name.de=Up\nitem / ROT a/b name.de=Deep\n", dir.path() / "tree");
    CItemList top;
    top.Load((dir.path() / "tree").string() + "/", "$$items.xml");
    EXPECT_EQ(Names(top), (std::vector<std::string>{"ROT ..", "ROT a/b"}));
    // Nothing is written above the tree, as the ".." item would have done had it got a list.
    EXPECT_FALSE(fs::exists(dir.path() / "$$items.xml"));
    EXPECT_FALSE(fs::exists(dir.path() / "tree/a"));
}

TEST(TreeBuilder, CommandLine)
{
    TempDir dir;
    WriteFile(dir.path() / "tree.txt", "item / obj a.xml name.de=A\n");
    const std::string prog = tsltest::BuiltProgram("peers/tslsimtree/tslsimtree").string();
    const std::string ok = prog + " " + (dir.path() / "tree.txt").string() + " " + (dir.path() / "out").string();
    EXPECT_EQ(std::system(ok.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.path() / "out/$$items.xml"));

    WriteFile(dir.path() / "bad.txt", "item / obj a.xml\n");
    const std::string bad = prog + " " + (dir.path() / "bad.txt").string() + " " + (dir.path() / "out2").string() +
                            " 2>" + (dir.path() / "err.txt").string();
    EXPECT_NE(std::system(bad.c_str()), 0);
    EXPECT_NE(ReadFile(dir.path() / "err.txt").find("bad.txt:1: item: a name is needed"), std::string::npos)
        << ReadFile(dir.path() / "err.txt");
}

TEST(TreeBuilder, CommandLineSignsWithTheMachineSetting)
{
    // Gives the program a registry of its own, so the alphabet setting stays inside this test.
    tsltest::TempRoot machine; // the program's registry too
    TempDir dir;
    WriteFile(dir.path() / "tree.txt", "item / obj a.xml name.de=A\n");
    auto build = [&](const std::string& out) {
        const auto run = tsl::RunAndCapture({tsltest::BuiltProgram("peers/tslsimtree/tslsimtree").string(),
                                             (dir.path() / "tree.txt").string(), (dir.path() / out).string()});
        EXPECT_EQ(run.wait.status, tsl::WaitResult::Status::Exited);
        EXPECT_EQ(run.wait.code, 0) << run.errors;
    };
    build("plain");
    simtest::SetAlphabetSetting(simtest::kOtherAlphabets);
    build("custom");
    const std::string plain = ReadFile(dir.path() / "plain/$$items.xml");
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(ReadFile(dir.path() / "custom/$$items.xml"), plain);

    // Each list holds only under the alphabets it was signed with.
    auto signatureCode = [&](const std::string& folder) {
        CItemList list;
        try {
            list.Load((dir.path() / folder).string() + "/", "$$items.xml");
        } catch (const CTSLError& e) {
            return e.Code();
        }
        // -1 means the list loaded and its signature held.
        return -1;
    };
    EXPECT_EQ(signatureCode("plain"), -1);
    EXPECT_EQ(signatureCode("custom"), TSLERR_SIGNATURE);
    // Before this guard the test process checks with alphabets that accept "plain". With the
    // registry setting reader installed for the guard's scope, the two verdicts swap.
    tsltest::SeamGuard reader(tslsig::SetSettingReader, tslsig::RegistrySettingReader());
    EXPECT_EQ(signatureCode("custom"), -1);
    EXPECT_EQ(signatureCode("plain"), TSLERR_SIGNATURE);
}
