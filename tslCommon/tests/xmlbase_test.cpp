#include "tslCommon/XmlBase.h"

#include "platform/text.h"
#include "testing/temp_root.h"
#include "xml_helpers.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

using namespace ZEL;
using tsltest::ReadFile;
using tsltest::TempDir;
using tsltest::WriteFile;
using xmltest::Thrown;

namespace {

struct Doc {
    CtslXmlExtensions xml{""};
    xmlNodePtr root = nullptr;
    explicit Doc(const std::string& text) { root = xml.ParseXmlMemory(text, "test.xml"); }
};

xmlNodePtr Child(xmlNodePtr node, const char* name)
{
    for (xmlNodePtr n = node->children; n; n = n->next)
        if (CtslXmlExtensions::IsElement(n, name))
            return n;
    return nullptr;
}

} // namespace

TEST(XmlBase, NewDocumentTypeAndDepth)
{
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    {
        CXmlBase xml(base);
        xml.NewDocument("abcdefghijklmnop", 0); // 16 characters pass
        xml.SaveDocument(base + "d0.xml");
        EXPECT_NE(ReadFile(dir.path() / "d0.xml").find("<!DOCTYPE abcdefghijklmnop SYSTEM \"abcdefghijklmnop.dtd\">"),
                  std::string::npos);
        EXPECT_EQ(Thrown([&] { xml.NewDocument("abcdefghijklmnopq", 0); }).Code(), TSLERR_NEWDOC_TYPE);
    }
    CXmlBase xml(base);
    xml.NewDocument("tsl-items", 2);
    xml.SaveDocument(base + "d2.xml");
    const std::string text = ReadFile(dir.path() / "d2.xml");
    EXPECT_NE(text.find("<!DOCTYPE tsl-items SYSTEM \"../../tsl-items.dtd\">"), std::string::npos);
    EXPECT_NE(text.find("<!--\n\tDO NOT EDIT, THIS IS A GENERATED FILE\n-->"), std::string::npos);
    EXPECT_NE(text.find("<tsl-items/>"), std::string::npos);
    EXPECT_NE(text.find("encoding=\"ISO-8859-1\""), std::string::npos);
}

TEST(XmlBase, DocumentDepth)
{
    EXPECT_EQ(DocumentDepth("a.xml"), 0);
    EXPECT_EQ(DocumentDepth("ROT/a.xml"), 1);
    EXPECT_EQ(DocumentDepth("/ROT/a.xml"), 1);
    EXPECT_EQ(DocumentDepth("\\ROT\\\\x\\a.xml"), 2);
}

TEST(XmlBase, ParseXmlFileErrors)
{
    TempDir dir;
    CXmlBase xml(dir.path().string() + "/");
    for (const char* name : {"missing.xml", "nofolder/missing.xml"}) {
        CTSLError e = Thrown([&] { xml.ParseXmlFile(name); });
        EXPECT_EQ(e.Code(), TSLERR_FILE);
        EXPECT_EQ(e.Text(), std::string("File not found: ") + name); // the name as passed
    }
    WriteFile(dir.path() / "bad.xml", "<a><b></a>\n<c>");
    CTSLError e = Thrown([&] { xml.ParseXmlFile("bad.xml"); });
    EXPECT_EQ(e.Code(), TSLERR_SYNTAX);
    EXPECT_EQ(e.Text().rfind("ParseXmlFile: xml syntax error\n\n", 0), 0u) << e.Text();
    EXPECT_NE(e.Text().find("mismatch"), std::string::npos) << e.Text();
    EXPECT_NE(e.Text().find(" - "), std::string::npos) << "messages are joined: " << e.Text();
    EXPECT_EQ(xml.Document(), nullptr);

    WriteFile(dir.path() / "empty.xml", "");
    EXPECT_EQ(Thrown([&] { xml.ParseXmlFile("empty.xml"); }).Code(), TSLERR_SYNTAX);
    fs::create_directory(dir.path() / "folder.xml");
    EXPECT_EQ(Thrown([&] { xml.ParseXmlFile("folder.xml"); }).Code(), TSLERR_SYNTAX);
}

TEST(XmlBase, SavePathIsNormalisedAndAFailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string base = dir.path().string();
    CXmlBase xml(base + "/");
    xml.NewDocument("tsl-inst", 0);
    xml.SaveDocument(base + "\\\\out.xml\\");
    EXPECT_TRUE(fs::exists(dir.path() / "out.xml"));

    // A save that fails leaves the older document as it was.
    WriteFile(dir.path() / "keep.xml", "old");
    CXmlBase empty(base + "/");
    CTSLError e = Thrown([&] { empty.SaveDocument(base + "/keep.xml"); });
    EXPECT_EQ(e.Code(), TSLERR_WRITE);
    EXPECT_EQ(e.Text().rfind("can't write document '" + base + "/keep.xml' (", 0), 0u) << e.Text();
    EXPECT_EQ(ReadFile(dir.path() / "keep.xml"), "old");

    // A rename that fails leaves no temporary file behind.
    fs::create_directories(dir.path() / "busy.xml" / "inside");
    EXPECT_EQ(Thrown([&] { xml.SaveDocument(base + "/busy.xml"); }).Code(), TSLERR_WRITE);
    EXPECT_TRUE(fs::is_directory(dir.path() / "busy.xml" / "inside"));
    for (auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".xml."), std::string::npos) << entry.path();
}

TEST(XmlExtensions, NarrowReadsGiveLatin1AndWideReadsTheText)
{
    Doc d("<?xml version='1.0' encoding='UTF-8'?><r a='Gr\xc3\xbc\xc3\x9f"
          "e!' b='plain' c='\xc5\x82\xc3\xb3"
          "d\xc5\xba'>"
          "<!-- c --> Gr\xc3\xbc\xc3\x9f"
          "e<x/> &amp;<![CDATA[<z>]]></r>");
    EXPECT_EQ(CtslXmlExtensions::GetAttribute(d.root, "a"), "Gr\xfc\xdf"
                                                            "e!");
    EXPECT_EQ(CtslXmlExtensions::GetAttributeW(d.root, "a"), L"Gr\u00fc\u00dfe!");
    EXPECT_EQ(CtslXmlExtensions::GetAttribute(d.root, "b"), "plain");
    EXPECT_EQ(CtslXmlExtensions::GetAttribute(d.root, "missing"), "");
    // Beyond Latin-1 the narrow form cannot hold the letters; the wide one keeps them.
    EXPECT_EQ(CtslXmlExtensions::GetAttribute(d.root, "c"), "?\xf3"
                                                            "d?");
    EXPECT_EQ(CtslXmlExtensions::GetAttributeW(d.root, "c"), L"\u0142\u00f3d\u017a");
    EXPECT_EQ(CtslXmlExtensions::ReadContentW(d.root), L" Gr\u00fc\u00dfe &<z>");
    EXPECT_EQ(CtslXmlExtensions::ReadContent(d.root), " Gr\xfc\xdf"
                                                      "e &<z>");
}

TEST(XmlExtensions, WritersEscapeAndRoundTrip)
{
    TempDir dir;
    const std::string path = dir.path().string() + "/w.xml";
    {
        CtslXmlExtensions xml("");
        xmlNodePtr root = xml.NewDocument("r", 0);
        xml.AddTextChild(root, "a<b>&\xe4", "n");
        xml.AddTextChildW(root, L"\u0142\u20ac", "w");
        CtslXmlExtensions::SetAttribute(root, "\"q\" \xfc", "att");
        xml.SaveDocument(path);
    }
    CtslXmlExtensions xml("");
    xmlNodePtr root = xml.ParseXmlFile(path);
    EXPECT_EQ(CtslXmlExtensions::ReadContent(Child(root, "n")), "a<b>&\xe4");
    EXPECT_EQ(CtslXmlExtensions::ReadContentW(Child(root, "w")), L"\u0142\u20ac");
    EXPECT_EQ(CtslXmlExtensions::GetAttribute(root, "att"), "\"q\" \xfc");
}

TEST(XmlExtensions, NextElementSkipsCommentsAndBlanks)
{
    Doc d("<r><!--x--><a/>  <!--y--><b/></r>");
    xmlNodePtr a = CtslXmlExtensions::NextElement(d.root->children);
    ASSERT_TRUE(CtslXmlExtensions::IsElement(a, "a"));
    EXPECT_TRUE(CtslXmlExtensions::IsElement(CtslXmlExtensions::NextElement(a->next), "b"));
}

TEST(XmlExtensions, TextSetRules)
{
    struct Case {
        const char* xml;
        const char* error; // nullptr: no error
        size_t entries;
    } cases[] = {
        {"<e><text lang='de'>Drucker</text><!--c--><text lang='en'>Printer</text></e>", nullptr, 2},
        {"<e>stray <other/><text lang='de'>x</text></e>", nullptr, 0}, // first element not "text"
        {"<e></e>", nullptr, 0},
        {"<e><text lang='de'>x</text><other/></e>", "GetTextSet: expected <text>", 1},
        {"<e><text lang='de'>x</text><text lang='de'>y</text></e>", "lang already defined de", 1},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(c.xml) + (wide ? " wide" : " narrow"));
            Doc d(c.xml);
            TextSet set;
            try {
                wide ? CtslXmlExtensions::GetTextSetW(d.root, set) : CtslXmlExtensions::GetTextSet(d.root, set);
                EXPECT_EQ(c.error, nullptr);
            } catch (const CTSLError& e) {
                ASSERT_NE(c.error, nullptr) << e.Text();
                EXPECT_EQ(e.Code(), 0);
                if (std::string(c.error).rfind("lang", 0) == 0)
                    EXPECT_EQ(e.Text(), std::string(wide ? "GetTextSetW: " : "GetTextSet: ") + c.error);
                else
                    EXPECT_EQ(e.Text(), c.error);
            }
            EXPECT_EQ(set.Count(), c.entries);
        }
    }
    Doc d("<e><text lang='de'>x</text><text lang='de'>y</text></e>");
    TextSet set;
    EXPECT_THROW(CtslXmlExtensions::GetTextSetW(d.root, set), CTSLError);
    EXPECT_EQ(set.Find("de")->wide, L"x"); // the first of the two stays
}

TEST(XmlExtensions, MultilingualFallback)
{
    Doc both("<e><text lang='de'>Drucker</text><text lang='en'>Printer</text><text lang='fr'>Imprimante</text></e>");
    EXPECT_EQ(CtslXmlExtensions::GetMultilingualText(both.root, "de"), "Drucker");
    EXPECT_EQ(CtslXmlExtensions::GetMultilingualTextW(both.root, "fr"), L"Imprimante");
    EXPECT_EQ(CtslXmlExtensions::GetMultilingualText(both.root, "it"), "Printer"); // "en" when there is one
    Doc noEnglish("<e><text lang='de'>Drucker</text><text lang='fr'>Imprimante</text></e>");
    EXPECT_EQ(CtslXmlExtensions::GetMultilingualText(noEnglish.root, "it"), "Imprimante"); // else the last

    const std::pair<const char*, const char*> errors[] = {
        {"<e><x/></e>", "<text> missing"},
        {"<e/>", "<text> missing"},
        {"<e><text lang='de'>a</text><x/></e>", "GetMultilingualText: expected <text>"},
        {"<e><text lang='deu'>a</text></e>", "GetMultilingualText: <text> without lang attribute"},
        {"<e><text>a</text></e>", "GetMultilingualText: <text> without lang attribute"},
        {"<e><text lang='de'>a</text>stray</e>", "GetMultilingualText: <text> without lang attribute"},
        {"<e><text lang='de'></text></e>", "GetMultilingualText: text missing"},
    };
    for (const auto& [xml, text] : errors) {
        Doc d(xml);
        CTSLError e = Thrown([&] { CtslXmlExtensions::GetMultilingualText(d.root, "fr"); });
        EXPECT_EQ(e.Code(), 0) << xml;
        EXPECT_EQ(e.Text(), text) << xml;
    }
}

TEST(XmlExtensions, PutTextSetWritesEveryEntryInOrder)
{
    CtslXmlExtensions xml("");
    xmlNodePtr root = xml.NewDocument("r", 0);
    TextSet set;
    set.AddW("en", L"Printer");
    set.Add("de", "Dru\xe8"
                  "ek"); // cp1250 narrow
    xmlNodePtr names = xml.PutTextSet(root, set, "name");
    TextSet back;
    CtslXmlExtensions::GetTextSetW(names, back);
    EXPECT_EQ(back, set);
    EXPECT_EQ(back.Find("de")->wide, L"Dru\u010dek");
    EXPECT_STREQ(reinterpret_cast<const char*>(CtslXmlExtensions::NextElement(names->children)->name), "text");
    EXPECT_EQ(CtslXmlExtensions::GetAttribute(CtslXmlExtensions::NextElement(names->children), "lang"), "de");

    TextSet empty;
    EXPECT_NE(xml.PutTextSetW(root, empty, "empty"), nullptr);
    EXPECT_EQ(xml.PutTextSetIfAny(root, empty, "none"), nullptr);
    EXPECT_EQ(xml.PutTextSetIfAnyW(root, empty, "none"), nullptr);
    EXPECT_EQ(Child(root, "none"), nullptr);
    EXPECT_NE(Child(root, "empty"), nullptr);
}

TEST(TextSet, Cp1250Forms)
{
    TextSet set;
    EXPECT_TRUE(set.AddW("cs", L"\u017elu\u0165ou\u010dk\u00fd \u20ac \u4e2d"));
    EXPECT_EQ(set.Find("cs")->narrow, "\x9elu\x9dou\xe8k\xfd \x80 \xb7"); // missing characters become 0xB7
    EXPECT_FALSE(set.AddW("cs", L"again"));
    EXPECT_TRUE(set.Add("de", "\xe4\x81")); // 0x81 is unassigned in the page and survives
    EXPECT_EQ(set.Find("de")->wide, L"\u00e4\u0081");
    set.Set("", "");
    EXPECT_EQ(set.Find("")->wide, L"");
}

// The set's own look-up gives, character by character, what the platform's encoder gives.
TEST(TextSet, NarrowFormAgreesWithThePlatformEncoderForEveryCharacter)
{
    std::wstring all;
    for (wchar_t c = 0; c < 0x3000; ++c)
        all += c;
    all += L"\U0001F600";
    all += static_cast<wchar_t>(0x10FFFF);
    TextSet set;
    ASSERT_TRUE(set.AddW("xx", all));
    EXPECT_EQ(set.Find("xx")->narrow, tsl::Encode(all, tsl::CodePage::Cp1250, '\xB7'));
    EXPECT_EQ(set.Find("xx")->wide, all);
}

// Documents from outside never load anything and never expand entities.
TEST(XmlBase, HostileDocuments)
{
    TempDir dir;
    WriteFile(dir.path() / "secret.txt", "SECRET");
    const std::string secret = (dir.path() / "secret.txt").string();
    const std::string cases[] = {
        "<!DOCTYPE r SYSTEM \"" + secret + "\"><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r a='1'>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:1/x\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><r/>",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        CtslXmlExtensions xml("");
        try {
            xmlNodePtr root = xml.ParseXmlMemory(text, "hostile.xml");
            EXPECT_EQ(CtslXmlExtensions::ReadContent(root).find("SECRET"), std::string::npos);
        } catch (const CTSLError& e) {
            EXPECT_EQ(e.Code(), TSLERR_SYNTAX);
            EXPECT_EQ(e.Text().find("SECRET"), std::string::npos);
        }
    }
}

TEST(XmlBase, EntityBombIsNotExpanded)
{
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a0 'lollollollollollollollollollol'>";
    for (int i = 1; i <= 12; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k)
            bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "'>";
    }
    bomb += "]><r v='&a12;'>&a12;</r>";
    CtslXmlExtensions xml("");
    CTSLError e = Thrown([&] { xml.ParseXmlMemory(bomb, "bomb.xml"); });
    EXPECT_EQ(e.Code(), TSLERR_SYNTAX);
    EXPECT_NE(e.Text().find("entity"), std::string::npos) << e.Text();
}

TEST(XmlLock, SerialisesThreadsAndNestsInOneThread)
{
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    auto work = [&] {
        for (int i = 0; i < 20; ++i) {
            CXmlBase outer("");
            CXmlBase nested(""); // the same thread opens a second object: no deadlock
            if (inside.exchange(true))
                overlapped = true;
            std::this_thread::yield();
            inside = false;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
}

// The streamed parse hands over the root, then each child of the root whole and in order, with
// the children before it already gone; it answers false for a document a whole parse reports on
// (or passes with a message), and passes on what a visit throws.
TEST(XmlBase, StreamXmlMemoryHandsOverEachChildOfTheRootOnce)
{
    const std::string doc = "<?xml version='1.0' encoding='utf-8'?><!-- before --><r a='1'>t1<!--c-->"
                            "<e><f>x</f><f/></e>t2<e/>\n  <![CDATA[d]]></r><!-- after -->";
    CtslXmlExtensions xml("");
    std::vector<std::string> seen;
    xmlNodePtr root = nullptr;
    auto visit = [&](xmlNodePtr node, bool isRoot) {
        if (isRoot) {
            root = node;
            seen.push_back("root " + CtslXmlExtensions::AttributeUtf8(node, "a") + (node->children ? " +" : ""));
            return true;
        }
        EXPECT_EQ(root->children, node) << "the children before it are freed";
        auto text = [](const xmlChar* s) { return std::string(reinterpret_cast<const char*>(s)); };
        std::string what = node->type == XML_ELEMENT_NODE ? "<" + text(node->name) + ">" : std::to_string(node->type);
        if (node->type == XML_ELEMENT_NODE)
            for (xmlNodePtr n = node->children; n; n = n->next)
                what += " " + text(n->name) + "=" + CtslXmlExtensions::NodeTextUtf8(n->children);
        else if (node->content)
            what += " " + text(node->content);
        seen.push_back(what);
        return true;
    };
    std::string encoding;
    ASSERT_TRUE(xml.StreamXmlMemory(doc, "s.xml", visit, encoding));
    EXPECT_EQ(encoding, "utf-8");
    EXPECT_EQ(xml.Document(), nullptr);
    const std::vector<std::string> expected = {"root 1", "3 t1", "8 c", "<e> f=x f=", "3 t2", "<e>", "4 d"};
    EXPECT_EQ(seen, expected);

    struct Case {
        const char* what;
        std::string doc;
    };
    const Case refused[] = {
        {"not well-formed", "<r><e></r>"},
        {"a namespace error, which a whole parse passes", "<r><y:e/></r>"},
        {"a fault the parser also sends to stderr", "<?xml version='1.0' encoding='Shift_JIS'?><r>\x81</r>"},
        {"empty", ""},
    };
    const std::string alone = Thrown([] { CtslXmlExtensions("").ParseXmlMemory("<r>", "s.xml"); }).Text();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        CtslXmlExtensions refusing("");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(refusing.StreamXmlMemory(
            c.doc, "s.xml", [](xmlNodePtr, bool) { return true; }, encoding));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Thrown([&] { refusing.ParseXmlMemory("<r>", "s.xml"); }).Text(), alone)
            << "the refused document's messages are not kept";
    }

    int visits = 0;
    EXPECT_FALSE(xml.StreamXmlMemory(
        doc, "s.xml", [&](xmlNodePtr, bool) { return ++visits < 3; }, encoding));
    EXPECT_EQ(visits, 3) << "a false visit stops the parse";
    visits = 0;
    EXPECT_THROW(xml.StreamXmlMemory(
                     doc, "s.xml",
                     [&](xmlNodePtr, bool isRoot) {
                         ++visits;
                         if (!isRoot)
                             throw std::runtime_error("visit");
                         return true;
                     },
                     encoding),
                 std::runtime_error);
    EXPECT_EQ(visits, 2);
}
