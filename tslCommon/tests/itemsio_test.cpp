#include "tslCommon/ItemsIO.h"

#include "testing/temp_root.h"
#include "tslCommon/XmlSignature.h"
#include "xml_helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;
using tsltest::ReadFile;
using tsltest::TempDir;
using tsltest::WriteFile;
using xmltest::Sign;
using xmltest::Thrown;

namespace {

std::string ItemsDoc(const std::string& items, const std::string& encoding = "UTF-8")
{
    return Sign("<?xml version='1.0' encoding='" + encoding + "'?>\n<tsl-items version='1.0' uid='9'>\n" + items +
                "<signature/>\n</tsl-items>\n");
}

void Read(CItemList& list, const std::string& text)
{
    CItemsIO io("");
    io.ReadMemory(list, text, "$$items.xml");
}

std::vector<std::string> Walk(CItemList& list)
{
    std::vector<std::string> names;
    for (const CItemInfo* i = list.First(); i; i = list.Next())
        names.push_back(i->GetFsName() + ":" + i->GetItemClass());
    return names;
}

std::string Item(const std::string& cls, const std::string& fsname,
                 const std::string& inner = "<name><text lang='de'>x</text></name>")
{
    return "<item class='" + cls + "' fsname='" + fsname + "'>" + inner + "</item>\n";
}

} // namespace

TEST(CItemList, OrderAndDuplicates)
{
    CItemList list;
    Read(list, ItemsDoc(Item("obj", "b") + Item("nil", "z", "") + Item("obj", "a") + Item("fil", "y") +
                        Item("ROT", "c") + Item("obj", "y")));
    EXPECT_EQ(Walk(list), (std::vector<std::string>{"c:ROT", "y:fil", "a:obj", "b:obj", "y:obj", "z:nil"}));
    EXPECT_EQ(list.GetUid(), "9");
    EXPECT_EQ(list.GetVersion(), "1.0");

    CItemList dup;
    CTSLError e = Thrown([&] { Read(dup, ItemsDoc(Item("fil", "p.xml") + Item("srv", "p.xml"))); });
    EXPECT_EQ(e.Code(), TSLERR_DUPLICATE_ITEM);
    EXPECT_EQ(e.Text(), "duplicate filesystem name: p.xml");
    EXPECT_EQ(Walk(dup), (std::vector<std::string>{"p.xml:fil"})); // read before the failure

    CItemList api;
    EXPECT_TRUE(api.Add("a", "obj", "", false, false, false, {}, {}, "", ""));
    EXPECT_FALSE(api.Add("a", "obj", "f", true, false, false, {}, {}, "", ""));
    EXPECT_TRUE(api.Add("a", "fil", "", false, false, false, {}, {}, "", ""));
    CItemInfo update("a", "srv");
    update.SetNameW("en", L"A");
    update.SetDeleted(true);
    EXPECT_TRUE(api.UpdateItem(update)); // the first of that fsname changes
    const CItemInfo* first = api.First();
    EXPECT_EQ(first->GetItemClass(), "fil");
    EXPECT_TRUE(first->IsDeleted());
    EXPECT_EQ(*first->GetNameW("en"), L"A");
    EXPECT_EQ(api.Count(), 2u);
    EXPECT_FALSE(api.RemoveItem(&update)); // an equal item outside the list is not that item
    EXPECT_TRUE(api.RemoveItem(first));
    EXPECT_EQ(Walk(api), (std::vector<std::string>{"a:obj"}));
}

TEST(CompareItems, RankThenFsNameInByteOrder)
{
    struct Case {
        CItemInfo a, b;
        bool before; // a before b
    };
    const Case cases[] = {
        {{"z", "ROT"}, {"a", "obj"}, true}, // containers before objects
        {{"z", "srv"}, {"a", "nil"}, true}, // every other class before "nil"
        {{"z", "obj"}, {"a", "nil"}, true}, // objects before "nil"
        {{"a", "nil"}, {"z", "obj"}, false},
        {{"B", "obj"}, {"a", "obj"}, true},  // byte order: upper case first
        {{"a", "obj"}, {"ab", "obj"}, true}, // a prefix first
        {{"a", "fil"}, {"a", "srv"}, false}, // same rank and fsname: the same item
        {{"a", "srv"}, {"a", "fil"}, false},
        {{"x", "Obj"}, {"a", "obj"}, true}, // the class is compared exactly: "Obj" ranks 1
        {{"a", "obj"}, {"x", "Obj"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareItems(c.a, c.b), c.before)
            << c.a.GetItemClass() << ":" << c.a.GetFsName() << " vs " << c.b.GetItemClass() << ":" << c.b.GetFsName();
}

TEST(CItemsIO, ReadsEveryField)
{
    CItemList list;
    Read(list, ItemsDoc("<item class='srv' fsname='s1.xml' flags='rw' alt='s0'>"
                        "<name><text lang='de'>Drucker K\xc3\xb6ln</text><text lang='en'>Printer</text></name>"
                        "<description><text lang='en'>Big</text></description>"
                        "<production/><development>ignored</development><deleted/><mode>M1</mode><other/></item>\n"
                        "<unrelated/>\n" +
                        Item("obj", "n.xml", "")));
    const CItemInfo* s = list.First();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetFlags(), "rw");
    EXPECT_EQ(s->GetAlt(), "s0");
    EXPECT_TRUE(s->IsProduction());
    EXPECT_TRUE(s->IsDevelopment());
    EXPECT_TRUE(s->IsDeleted());
    EXPECT_EQ(s->GetMode(), "M1");
    EXPECT_EQ(*s->GetName("de"), "Drucker K\xf6ln");
    EXPECT_EQ(*s->GetNameW("de"), L"Drucker K\u00f6ln");
    EXPECT_EQ(*s->GetDescription("de"), "Big");
    const CItemInfo* n = list.Next();
    EXPECT_EQ(n->GetName("de"), nullptr); // no "name" element at all is accepted
    EXPECT_EQ(n->GetDescription("de"), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(CItemsIO, Errors)
{
    CItemList list;
    EXPECT_EQ(Thrown([&] { Read(list, Sign("<tsl-inst><signature/></tsl-inst>")); }).Code(), TSLERR_WRONG_TYPE);
    EXPECT_EQ(Thrown([&] { Read(list, "<tsl-items><item class='obj' fsname='a'/></tsl-items>"); }).Text(),
              "signature missing");
    std::string altered = ItemsDoc(Item("obj", "a.xml"));
    altered.replace(altered.find("a.xml"), 5, "b.xml");
    EXPECT_EQ(Thrown([&] { Read(list, altered); }).Text(), "signature failed");

    CTSLError noText = Thrown([&] { Read(list, ItemsDoc(Item("obj", "a", "<name></name>"))); });
    EXPECT_EQ(noText.Code(), 0);
    EXPECT_EQ(noText.Text(), "GetTextSet: expected <text> missing");
    CTSLError twice = Thrown([&] {
        Read(list, ItemsDoc(Item("obj", "b", "<name><text lang='de'>1</text><text lang='de'>2</text></name>")));
    });
    EXPECT_EQ(twice.Text(), "GetTextSetW: lang already defined de");
}

TEST(CItemInfo, NameFallback)
{
    CItemInfo item("a", "obj");
    EXPECT_EQ(item.GetName("fr"), nullptr);
    item.SetNameW("de", L"Drucker");
    item.SetNameW("en", L"Printer");
    EXPECT_EQ(*item.GetName("fr"), "Printer");
    EXPECT_EQ(*item.GetName("de"), "Drucker");
    CItemInfo noEnglish("b", "obj");
    noEnglish.SetNameW("de", L"Drucker");
    noEnglish.SetNameW("it", L"Stampante");
    EXPECT_EQ(*noEnglish.GetName("fr"), "Drucker");
    EXPECT_EQ(*noEnglish.GetNameW("it"), L"Stampante");
    CItemInfo italian("c", "obj");
    italian.SetNameW("it", L"Stampante");
    CTSLError e = Thrown([&] { italian.GetName("fr"); });
    EXPECT_EQ(e.Code(), 0);
    EXPECT_EQ(e.Text(), "missing name text in 'fr'");
    EXPECT_THROW(italian.GetNameW("fr"), CTSLError);
    EXPECT_EQ(italian.GetDescription("fr"), nullptr);
}

TEST(CItemInfo, NarrowDescriptionIsCodePage1250AndReplacesItsLanguage)
{
    CItemInfo item("a", "obj");
    item.SetDescription("pl", "Drukarka \xb9"); // 0xB9 is "a" with ogonek in code page 1250
    ASSERT_NE(item.GetDescriptionW("pl"), nullptr);
    EXPECT_EQ(*item.GetDescriptionW("pl"), L"Drukarka \u0105");
    EXPECT_EQ(*item.GetDescription("pl"), "Drukarka \xb9");
    item.SetDescription("pl", "Drucker");
    EXPECT_EQ(*item.GetDescriptionW("pl"), L"Drucker");
    EXPECT_EQ(item.GetDescriptions().Count(), 1u);
    EXPECT_TRUE(item.GetNames().Empty());
}

TEST(CItemsIO, EncodingIsKeptOnWriteBack)
{
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    for (const char* encoding : {"UTF-8", "ISO-8859-1", "utf-8"}) {
        SCOPED_TRACE(encoding);
        std::string doc = ItemsDoc(Item("obj", "a.xml", "<name><text lang='de'>K\xc3\xb6ln</text></name>"), encoding);
        if (std::string(encoding) == "ISO-8859-1")
            doc = Sign("<?xml version='1.0' encoding='ISO-8859-1'?><tsl-items><item class='obj' fsname='a.xml'>"
                       "<name><text lang='de'>K\xf6ln</text></name></item><signature/></tsl-items>");
        WriteFile(dir.path() / "in.xml", doc);
        CItemList list;
        list.Load(base, "in.xml");
        EXPECT_EQ(list.IsUtf8(), std::string(encoding) == "UTF-8");
        list.Save(base, "out.xml");
        const std::string written = ReadFile(dir.path() / "out.xml");
        EXPECT_NE(written.find(list.IsUtf8() ? "encoding=\"UTF-8\"" : "encoding=\"ISO-8859-1\""), std::string::npos);
        CItemList back;
        back.Load(base, "out.xml");
        EXPECT_EQ(*back.First()->GetNameW("de"), L"K\u00f6ln");
    }
    // A list without any declaration is written as ISO-8859-1.
    WriteFile(dir.path() / "plain.xml", ItemsDoc(Item("obj", "a.xml")).substr(ItemsDoc("").find("?>") + 2));
    CItemList plain;
    plain.Load(base, "plain.xml");
    EXPECT_FALSE(plain.IsUtf8());
}

TEST(CItemList, SaveWritesABackupAndANewList)
{
    TempDir dir;
    const std::string folder = dir.path().string();
    CItemList list;
    list.SetUid("-1");
    CItemInfo nil("gone", "nil"); // "nil" items need no names
    list.AddItem(nil);
    CItemInfo printer("p1.xml", "obj");
    printer.SetNameW("de", L"\u017dlu\u0165ou\u010dk\u00fd K\u00f6nig");
    printer.SetNameW("en", L"Printer");
    printer.SetDescriptionW("en", L"desc");
    printer.SetProduction(true);
    printer.SetMode("m");
    printer.SetFlags("f");
    printer.SetAlt("alt");
    list.AddItem(printer);
    list.Save(folder, "$$items.xml"); // no earlier file: no backup, no error
    EXPECT_FALSE(fs::exists(dir.path() / "$$items.xml.bak"));
    const std::string first = ReadFile(dir.path() / "$$items.xml");
    EXPECT_EQ(first.find("uid="), std::string::npos);
    EXPECT_NE(first.find("SYSTEM \"tsl-items.dtd\""), std::string::npos);

    CItemList back;
    back.Load(folder + "/", "$$items.xml");
    const CItemInfo* p = back.First();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFsName(), "p1.xml");
    EXPECT_EQ(p->GetNames(), printer.GetNames());
    EXPECT_EQ(*p->GetName("de"), "\x8elu\x9dou\xe8k\xfd K\xf6nig"); // code page 1250
    EXPECT_EQ(p->GetDescriptions(), printer.GetDescriptions());
    EXPECT_TRUE(p->IsProduction());
    EXPECT_FALSE(p->IsDeleted());
    EXPECT_EQ(p->GetMode(), "m");
    EXPECT_EQ(p->GetFlags(), "f");
    EXPECT_EQ(p->GetAlt(), "alt");
    EXPECT_EQ(back.Next()->GetItemClass(), "nil");

    back.SetUid("42");
    back.Save(folder + "\\", "$$items.xml");
    EXPECT_EQ(ReadFile(dir.path() / "$$items.xml.bak"), first);
    EXPECT_NE(ReadFile(dir.path() / "$$items.xml").find("uid=\"42\""), std::string::npos);

    CItemList unnamed;
    unnamed.AddItem(CItemInfo("x.xml", "fil"));
    CTSLError e = Thrown([&] { unnamed.Save(folder, "$$items.xml"); });
    EXPECT_EQ(e.Code(), TSLERR_MISSING_NAME);
    EXPECT_EQ(e.Text(), "missing name");
    EXPECT_NE(ReadFile(dir.path() / "$$items.xml").find("uid=\"42\""), std::string::npos) << "old list kept";

    // A backup that cannot be written stops the save before the list is touched.
    fs::remove(dir.path() / "$$items.xml.bak");
    fs::create_directories(dir.path() / "$$items.xml.bak" / "in-the-way");
    CTSLError backup = Thrown([&] { back.Save(folder, "$$items.xml"); });
    EXPECT_EQ(backup.Code(), 0);
    EXPECT_EQ(backup.Text().rfind("Can't backup file '" + folder + "/$$items.xml.bak' (error=", 0), 0u)
        << backup.Text();
    EXPECT_NE(ReadFile(dir.path() / "$$items.xml").find("uid=\"42\""), std::string::npos);
}

// The signature is checked on the walk that reads the items: a table of documents, each signed
// and then changed (or moved about), read into a list that already holds one item. Each must
// end as the check on its own ends, and a missing or failed signature leaves the list as it was,
// whatever else is wrong with the items.
TEST(CItemsIO, SignatureOnTheReadingWalkDecidesAsTheCheckAlone)
{
    const std::string items = Item("obj", "a.xml", "<name><text lang='de'>Alpha</text></name><production/>") +
                              "<!-- a comment -->\n" +
                              Item("fil", "b.xml", "<name><text lang='en'>Beta</text></name><mode>M</mode>");
    const std::string signedDoc = ItemsDoc(items);
    // The signature element as the signer wrote it, to move it about.
    const std::size_t sigAt = signedDoc.find("<signature>");
    const std::string sig = signedDoc.substr(sigAt, signedDoc.find("</signature>") + 12 - sigAt);
    std::string bare = signedDoc;
    bare.erase(sigAt, sig.size());
    auto changed = [&](std::string doc, const std::string& from, const std::string& to) {
        const std::size_t at = doc.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? doc : doc.replace(at, from.size(), to);
    };
    const std::string digest = sig.substr(11, 32);
    struct Case {
        const char* what;
        std::string doc;
        const char* error; // null: read
    };
    const Case cases[] = {
        {"as signed", signedDoc, nullptr},
        {"re-indented, a comment more", changed(signedDoc, "<item", "\n\n   <!-- x --><item"), nullptr},
        {"signature first", changed(bare, "'9'>\n", "'9'>\n" + sig), nullptr},
        {"signature between the items", changed(bare, "<!-- a comment -->", sig), nullptr},
        {"an fsname changed", changed(signedDoc, "a.xml", "c.xml"), "signature failed"},
        {"a class changed", changed(signedDoc, "'fil'", "'srv'"), "signature failed"},
        {"a name text changed", changed(signedDoc, "Alpha", "Alpho"), "signature failed"},
        {"an element renamed", changed(signedDoc, "<production/>", "<deleted/>"), "signature failed"},
        {"a flag element added", changed(signedDoc, "<mode>", "<deleted/><mode>"), "signature failed"},
        {"a root attribute changed", changed(signedDoc, "uid='9'", "uid='8'"), "signature failed"},
        {"an attribute added", changed(signedDoc, "fsname='b.xml'", "fsname='b.xml' alt='x'"), "signature failed"},
        {"text put into an item", changed(signedDoc, "<production/>", "<production/>x"), "signature failed"},
        {"an item after the signature", changed(signedDoc, "</signature>", "</signature>" + Item("obj", "z.xml")),
         "signature failed"},
        {"a duplicate added", changed(signedDoc, "<!-- a comment -->", Item("srv", "b.xml")), "signature failed"},
        {"a text-less name added", changed(signedDoc, "<!-- a comment -->", Item("obj", "q", "<name/>")),
         "signature failed"},
        {"a blank around the digest", changed(signedDoc, digest, " " + digest), "signature failed"},
        {"the digest of another document", changed(signedDoc, digest, std::string(32, '0')), "signature failed"},
        {"no signature", bare, "signature missing"},
        {"the signature inside an item", changed(bare, "<production/>", "<production/>" + sig), "signature missing"},
        {"a comment before the digest", changed(signedDoc, "<signature>", "<signature><!--c-->"), "signature missing"},
        {"an empty signature", changed(signedDoc, sig, "<signature/>"), "signature missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check on its own, for the same bytes.
        CtslXmlExtensions alone("");
        CXmlSignature check;
        const int verdict = check.Verify(alone.ParseXmlMemory(c.doc, "alone.xml"));
        EXPECT_EQ(verdict, !c.error ? 0 : std::string(c.error) == "signature missing" ? 1 : -1);

        CItemList list;
        list.AddItem(CItemInfo("kept.xml", "obj"));
        if (!c.error) {
            Read(list, c.doc);
            EXPECT_EQ(Walk(list), (std::vector<std::string>{"b.xml:fil", "a.xml:obj", "kept.xml:obj"}));
            EXPECT_EQ(list.GetUid(), "9");
            continue;
        }
        const CTSLError e = Thrown([&] { Read(list, c.doc); });
        EXPECT_EQ(e.Code(), TSLERR_SIGNATURE);
        EXPECT_EQ(e.Text(), c.error);
        EXPECT_EQ(Walk(list), (std::vector<std::string>{"kept.xml:obj"}));
        EXPECT_EQ(list.GetUid(), "");
    }
}

// With a good signature the errors of the items come out as before: at the item, with the
// items read up to it kept.
TEST(CItemsIO, ItemErrorsBehindAGoodSignature)
{
    struct Case {
        std::string items;
        const char* error;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {Item("obj", "a") + Item("obj", "b", "<name/>") + Item("obj", "c"),
         "GetTextSet: expected <text> missing",
         {"a:obj"}},
        {Item("obj", "a") + Item("fil", "d") + Item("srv", "d") + Item("obj", "c"),
         "duplicate filesystem name: d",
         {"d:fil", "a:obj"}},
        {Item("obj", "a", "<name><text lang='de'>1</text><text lang='de'>2</text></name>") + Item("obj", "c"),
         "GetTextSetW: lang already defined de",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CItemList list;
        EXPECT_EQ(Thrown([&] { Read(list, ItemsDoc(c.items)); }).Text(), c.error);
        EXPECT_EQ(Walk(list), c.kept);
        EXPECT_EQ(list.GetUid(), "9"); // the root was read: the signature held
    }
}
