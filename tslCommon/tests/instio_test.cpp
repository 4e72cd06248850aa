/*
 * Tests the reading and writing of instance documents. CInstIO parses a signed XML text into a
 * CInstance made of an admin part and one properties section of typed, nested properties, and it
 * checks the signature unless told not to. Properties are walked with cursor calls (FirstProperty
 * then NextProperty, FirstChild then NextChild) and changed by name or by path. Save and Load
 * write and read files below a base folder. Sign makes test documents pass the check, and Thrown
 * catches the CTSLError that a call raises.
 */
#include "tslCommon/InstIO.h"

#include "testing/temp_root.h"
#include "xml_helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;

using namespace ZEL;
using tsltest::ReadFile;
using tsltest::TempDir;
using tsltest::WriteFile;
using xmltest::Sign;
using xmltest::Thrown;

namespace {

// Signed once, this document covers each property type, an IP given twice, an element of unknown
// kind and a text in two languages. The UTF-8 umlaut ends one literal because a following f would
// otherwise extend the hex escape.
const std::string kProxyDoc = Sign(
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE tsl-inst SYSTEM \"../tsl-inst.dtd\">\n"
    "<tsl-inst class='proxy' version='3' name='px.xml' uid='17' alt='old'>\n"
    " <!-- -->\n"
    " <admin><group link='owner'><string link='user'>admin</string><string link='name'><text lang='de'>Verwalter</text></string></group></admin>\n"
    " <properties name='Proxy'>\n"
    "  <string link='IP'>10.0.0.7</string>\n"
    "  <string link='Label'><text lang='de'>Pr\xc3\xbc"
    "fung</text><text lang='en'>Test</text></string>\n"
    "  <number link='Port'>4711</number>\n"
    "  <reference class='router' link='Peer'>/ROT/r1.xml</reference>\n"
    "  <list link='Devices'><entity><number link='n'>1</number></entity><entity><number link='n'>2</number></entity></list>\n"
    "  <group link='Net'><string link='MAC'>00:11</string></group>\n"
    "  <string link='IP'>second</string>\n"
    "  <unknown link='x'/>\n"
    " </properties>\n"
    " <signature/>\n"
    "</tsl-inst>\n");

// With check set to false the signature is not required; the instance is returned by value.
CInstance Read(const std::string& text, bool check = true)
{
    CInstance inst;
    CInstIO io("", check);
    io.ReadMemory(inst, text, "doc.xml");
    return inst;
}

} // namespace

TEST(CInstIO, ReadsTypesAndNesting)
{
    CInstance inst = Read(kProxyDoc);
    EXPECT_EQ(inst.GetClass(), "proxy");
    EXPECT_EQ(inst.GetVersion(), "3");
    EXPECT_EQ(inst.GetUid(), "17");
    EXPECT_EQ(inst.GetAlt(), "old");
    EXPECT_EQ(inst.GetSectionName(), "Proxy");
    EXPECT_EQ(inst.GetProperty("IP"), "10.0.0.7"); // the first of two
    EXPECT_EQ(inst.GetProperty("Port"), "4711");
    EXPECT_EQ(inst.GetProperty("MAC"), "");  // only a child bears it
    EXPECT_EQ(inst.GetProperty("user"), ""); // only an admin property bears it
    EXPECT_EQ(inst.GetAdminValue("owner", "user"), "admin");
    ASSERT_NE(inst.GetAdminTexts("owner", "name"), nullptr);
    EXPECT_EQ(inst.GetAdminTexts("owner", "name")->Find("de")->wide, L"Verwalter");
    EXPECT_EQ(inst.GetAdminTexts("owner", "nobody"), nullptr);

    // There are eight top-level properties: both IPs and the unknown element count, while MAC
    // inside the group and the list's entities do not.
    ASSERT_EQ(inst.Properties().Count(), 8u);
    CProperty* p = inst.FirstProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_STRING);
    // A multilingual string has no single value; its texts are reached by language.
    p = inst.NextProperty();
    EXPECT_TRUE(p->IsMultilingual());
    EXPECT_EQ(p->GetValueW(), L"");
    EXPECT_EQ(p->GetTexts().Find("de")->wide, L"Pr\u00fcfung");
    EXPECT_EQ(p->GetTexts().Find("en")->wide, L"Test");
    p = inst.NextProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_NUMBER);
    p = inst.NextProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_REFERENCE);
    EXPECT_EQ(p->GetClass(), "router");
    EXPECT_EQ(p->GetValueW(), L"/ROT/r1.xml");
    p = inst.NextProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_LIST);
    ASSERT_EQ(p->GetChildren()->Count(), 2u);
    // The list keeps its own child cursor, which is walked like the instance's cursor.
    for (CProperty* e = p->FirstChild(); e; e = p->NextChild()) {
        EXPECT_EQ(e->GetType(), CProperty::TYPE_ENTITY);
        ASSERT_EQ(e->GetChildren()->Count(), 1u);
        EXPECT_EQ(e->FirstChild()->GetType(), CProperty::TYPE_NUMBER);
    }
    p = inst.NextProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_GROUP);
    // Skips the second IP to reach the unknown element.
    inst.NextProperty();
    p = inst.NextProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_NONE); // an unknown element stays as an empty property
    EXPECT_EQ(p->GetName(), "");
    EXPECT_EQ(inst.NextProperty(), nullptr);
}

// A wrong root and a missing or failed signature raise typed errors. An admin part after the
// properties is dropped without an error, and a second properties section raises code 0 after the
// first one was read.
TEST(CInstIO, StructureErrors)
{
    const std::string items = Sign("<tsl-items><signature/></tsl-items>");
    EXPECT_EQ(Thrown([&] { Read(items); }).Code(), TSLERR_WRONG_TYPE);
    EXPECT_EQ(Thrown([&] { Read(items); }).Text(), "document of the wrong type");

    const std::string unsigned_ =
        "<tsl-inst class='x'><properties><string link='IP'>1</string></properties></tsl-inst>";
    CTSLError missing = Thrown([&] { Read(unsigned_); });
    EXPECT_EQ(missing.Code(), TSLERR_SIGNATURE);
    EXPECT_EQ(missing.Text(), "signature missing");
    EXPECT_EQ(Read(unsigned_, false).GetProperty("IP"), "1"); // the readers without the check

    std::string altered = kProxyDoc;
    // Changing the port after signing must break the digest.
    altered.replace(altered.find("4711"), 4, "4712");
    EXPECT_EQ(Thrown([&] { Read(altered); }).Text(), "signature failed");

    CInstance reversed = Read(Sign("<tsl-inst><properties><number link='a'>1</number></properties>"
                                   "<admin><number link='b'>2</number></admin><signature/></tsl-inst>"));
    EXPECT_EQ(reversed.GetProperty("a"), "1");
    // The admin element after the properties is not read, and no error is raised.
    EXPECT_TRUE(reversed.Admin().Empty());

    const std::string twice = Sign("<tsl-inst><properties><number link='a'>1</number></properties>"
                                   "<properties/><signature/></tsl-inst>");
    CInstance partial;
    CInstIO io("");
    CTSLError e = Thrown([&] { io.ReadMemory(partial, twice, "t.xml"); });
    EXPECT_EQ(e.Code(), 0);
    EXPECT_EQ(e.Text(), "more than one 'properties' section found");
    EXPECT_EQ(partial.GetProperty("a"), "1"); // read before the failure
}

// Eight properties are added, one of them with no type, and only seven come back. The file name
// becomes the name attribute, the uid -1 is not written, and the DTD is referred to one folder up
// because the file lies in ROT.
TEST(CInstIO, WriteThenReadKeepsEverything)
{
    TempDir dir;
    fs::create_directory(dir.path() / "ROT");
    CInstance out;
    out.SetClass("router");
    out.SetVersion("2");
    out.SetUid("-1");
    out.SetSectionName("Router");
    out.AddAdmin()->SetGroup("owner");
    out.FirstAdmin()->AddChild()->SetString("user", L"root");
    out.AddProperty()->SetString("RIPAdr", L"127.0.0.1");
    TextSet label;
    label.AddW("de", L"\u017dlu\u0165ou\u010dk\u00fd K\u00f6nig"); // cp1250 and Latin-1 letters
    label.AddW("en", L"Yellow <&> \"horse\"");
    out.AddProperty()->SetStringTexts("Label", label);
    out.AddProperty()->SetNumber("RCPort", L"5001");
    out.AddProperty()->SetDate("Since", L"2024-01-02");
    out.AddProperty()->SetChoice("Mode", L"fast");
    out.AddProperty()->SetReference("Peer", "proxy", L"/PRX/p.xml");
    CProperty* list = out.AddProperty();
    list->SetList("Devices");
    list->AddChild()->SetEntity("");
    list->FirstChild()->AddChild()->SetNumber("n", L"1");
    out.AddProperty(); // type 0 writes nothing
    out.Save(dir.path().string() + "/", "ROT/r1.xml");

    const std::string text = ReadFile(dir.path() / "ROT/r1.xml");
    EXPECT_NE(text.find("SYSTEM \"../tsl-inst.dtd\""), std::string::npos);
    EXPECT_NE(text.find("name=\"r1.xml\""), std::string::npos);
    EXPECT_EQ(text.find("uid="), std::string::npos);
    EXPECT_NE(text.find("<entity>"), std::string::npos) << "entities carry no link";
    EXPECT_NE(text.find("<!-- -->"), std::string::npos);

    CInstance in;
    in.Load(dir.path().string() + "/", "ROT/r1.xml");
    EXPECT_EQ(in.GetClass(), "router");
    EXPECT_EQ(in.GetSectionName(), "Router");
    EXPECT_EQ(in.GetProperty("RIPAdr"), "127.0.0.1");
    EXPECT_EQ(in.GetProperty("RCPort"), "5001");
    EXPECT_EQ(in.GetAdminValue("owner", "user"), "root");
    ASSERT_EQ(in.Properties().Count(), 7u); // the empty one is not written
    CProperty* p = in.FirstProperty();
    p = in.NextProperty();
    EXPECT_EQ(p->GetTexts(), label);
    // The narrow form of a text is single-byte code page 1250, not UTF-8.
    EXPECT_EQ(p->GetTexts().Find("de")->narrow, "\x8elu\x9dou\xe8k\xfd K\xf6nig");
    // Starting from Label, four steps pass RCPort, Since and Mode to reach Peer.
    for (int i = 0; i < 4; ++i)
        p = in.NextProperty();
    EXPECT_EQ(p->GetType(), CProperty::TYPE_REFERENCE);
    EXPECT_EQ(p->GetClass(), "proxy");
    p = in.NextProperty();
    // Devices holds one entity, and that entity holds the number n.
    EXPECT_EQ(p->FirstChild()->FirstChild()->GetValueW(), L"1");
}

// SetValue returns 1 when a property of that name is found, also inside groups, and -1 otherwise.
// SetValueIfEmpty gives 0 when the value is already the same, 1 when it was empty and is now set,
// and -1 when it differs or is missing. SetValueByPath gives 0 on success and -1 on failure.
TEST(CInstance, Setters)
{
    CInstance inst = Read(kProxyDoc);
    EXPECT_EQ(inst.SetValue("MAC", L"aa:bb"), 1); // found inside the group
    EXPECT_EQ(inst.SetValue("Net", L"x"), -1);    // a group's own name is not compared
    EXPECT_EQ(inst.SetValue("Port", L"1"), 1);
    EXPECT_EQ(inst.GetProperty("Port"), "1");
    EXPECT_EQ(inst.SetValue("nothing", L"1"), -1);

    EXPECT_EQ(inst.SetValueIfEmpty("IP", L"10.0.0.7"), 0);
    EXPECT_EQ(inst.SetValueIfEmpty("IP", L"other"), -1);
    // Label is multilingual, so its single value is empty and gets set.
    EXPECT_EQ(inst.SetValueIfEmpty("Label", L"now"), 1);
    EXPECT_EQ(inst.SetValueIfEmpty("none", L"x"), -1);

    const std::string path[] = {"Net", "MAC"};
    EXPECT_EQ(inst.SetValueByPath(path, L"cc:dd"), 0);
    const std::string bad[] = {"Net", "IP"};
    // IP is a top-level property, not a child of Net, so the path fails.
    EXPECT_EQ(inst.SetValueByPath(bad, L"x"), -1);
    CProperty* net = nullptr;
    for (CProperty* p = inst.FirstProperty(); p; p = inst.NextProperty())
        if (p->GetName() == "Net")
            net = p;
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->FirstChild()->GetValueW(), L"cc:dd");

    // A narrow admin value is taken as code page 1250 and read back with the same bytes. The
    // literal is split so that the e and f are not read as hex digits of the escape.
    inst.SetAdminValue("owner", "user",
                       std::string_view("\x8a"
                                        "ef")); // cp1250 narrow
    EXPECT_EQ(inst.GetAdminValue("owner", "user"), "\x8a"
                                                   "ef");
    inst.SetAdminValue("owner", "ghost", std::wstring_view(L"x")); // no such child: nothing
    EXPECT_EQ(inst.GetAdminValue("owner", "ghost"), "");
}

// Each name in the path picks a child of the property reached so far, starting below outer, and
// the value goes to the property that the last name picks. A failure returns -1 and changes
// nothing.
TEST(CProperty, SetByPathWalksOneChildPerName)
{
    CProperty outer;
    outer.SetGroup("Outer");
    CProperty* inner = outer.AddChild();
    inner->SetGroup("Inner");
    inner->AddChild()->SetString("Leaf", L"old");
    struct Case {
        std::vector<std::string> path;
        std::wstring value;
        int result;
        std::wstring leaf; // the leaf's value afterwards
    };
    const Case cases[] = {
        {{"Inner", "Leaf"}, L"one", 0, L"one"},
        {{"Leaf"}, L"two", -1, L"one"}, // only a child of Inner bears it
        {{"Inner", "Nothing"}, L"two", -1, L"one"},
        {{"Inner", "Leaf", "Below"}, L"two", -1, L"one"}, // a leaf has no children
        {{}, L"two", -1, L"one"},
        {{"Inner", "Leaf"}, L"three", 0, L"three"},
    };
    // The cases run in order on the same tree, so each case sees the leaf as the earlier cases
    // left it.
    for (const Case& c : cases) {
        EXPECT_EQ(outer.SetByPath(c.path, c.value), c.result) << testing::PrintToString(c.path);
        EXPECT_EQ(outer.FirstChild()->FirstChild()->GetValueW(), c.leaf) << testing::PrintToString(c.path);
    }
    const std::string innerOnly[] = {"Inner"};
    EXPECT_EQ(outer.SetByPath(innerOnly, L"group value"), 0); // the last name gets it, group or not
    EXPECT_EQ(outer.FirstChild()->GetValueW(), L"group value");
}

// FirstAdmin and NextAdmin walk the admin properties in order. SetAdminTexts replaces the texts of
// one named child of one named group, and it does nothing when either is missing.
TEST(CInstance, AdminWalkAndTexts)
{
    CInstance inst = Read(kProxyDoc);
    inst.AddAdmin()->SetGroup("second");
    std::vector<std::string> names;
    for (CProperty* p = inst.FirstAdmin(); p; p = inst.NextAdmin())
        names.push_back(p->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"owner", "second"}));
    EXPECT_EQ(inst.NextAdmin(), nullptr); // stays at the end

    TextSet texts;
    texts.AddW("de", L"H\u00fcter");
    texts.AddW("en", L"Keeper");
    inst.SetAdminTexts("owner", "name", texts);
    ASSERT_NE(inst.GetAdminTexts("owner", "name"), nullptr);
    EXPECT_EQ(*inst.GetAdminTexts("owner", "name"), texts);
    EXPECT_EQ(inst.GetAdminValue("owner", "user"), "admin"); // the sibling is untouched
    inst.SetAdminTexts("owner", "ghost", texts);             // no such child: nothing
    EXPECT_EQ(inst.GetAdminTexts("owner", "ghost"), nullptr);
    inst.SetAdminTexts("nobody", "name", texts);
    EXPECT_EQ(inst.GetAdminTexts("nobody", "name"), nullptr);
}

// A missing file gives TSLERR_FILE and unparsable text gives TSLERR_SYNTAX, both raised while
// loading.
TEST(CInstIO, FileErrorsComeFromTheParser)
{
    TempDir dir;
    CInstance inst;
    CTSLError e = Thrown([&] { inst.Load(dir.path().string() + "/", "none.xml"); });
    EXPECT_EQ(e.Code(), TSLERR_FILE);
    WriteFile(dir.path() / "bad.xml", "<tsl-inst>");
    EXPECT_EQ(Thrown([&] { inst.Load(dir.path().string() + "/", "bad.xml"); }).Code(), TSLERR_SYNTAX);
}
