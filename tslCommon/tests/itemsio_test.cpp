/*
 * Tests the items list. CItemsIO reads a signed tsl-items document into a CItemList, which keeps
 * its items sorted by CompareItems and rejects a second item of the same fsname. CItemInfo holds
 * names and descriptions by language, with fallbacks and code page 1250 narrow forms. Save writes
 * a backup and then the new list, in the encoding the list was read with. Reading runs either over
 * the whole parsed tree or streamed as the parser goes, and the tests require both ways to end
 * alike on hand-made documents and on every cut, changed and shifted copy of a rich one.
 */
#include "tslCommon/ItemsIO.h"

#include "platform/text.h"
#include "testing/temp_root.h"
#include "tslCommon/XmlSignature.h"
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

// The root carries version 1.0 and uid 9. The text is signed after it is assembled, so any later
// edit of its bytes counts against the signature.
std::string ItemsDoc(const std::string& items, const std::string& encoding = "UTF-8")
{
    return Sign("<?xml version='1.0' encoding='" + encoding + "'?>\n<tsl-items version='1.0' uid='9'>\n" + items +
                "<signature/>\n</tsl-items>\n");
}

// Reads with the default checking, the signature included.
void Read(CItemList& list, const std::string& text)
{
    CItemsIO io("");
    io.ReadMemory(list, text, "$$items.xml");
}

// Lists "fsname:class" pairs in the list's own order.
std::vector<std::string> Walk(CItemList& list)
{
    std::vector<std::string> names;
    for (const CItemInfo* i = list.First(); i; i = list.Next())
        names.push_back(i->GetFsName() + ":" + i->GetItemClass());
    return names;
}

// The default content is one de name, which is enough for an item to pass the name checks.
std::string Item(const std::string& cls, const std::string& fsname,
                 const std::string& inner = "<name><text lang='de'>x</text></name>")
{
    return "<item class='" + cls + "' fsname='" + fsname + "'>" + inner + "</item>\n";
}

} // namespace

TEST(CItemList, OrderAndDuplicates)
{
    CItemList list;
    // The list order differs from the read order: containers come first, then fil, then objects by
    // fsname bytes, and nil comes last.
    Read(list, ItemsDoc(Item("obj", "b") + Item("nil", "z", "") + Item("obj", "a") + Item("fil", "y") +
                        Item("ROT", "c") + Item("obj", "y")));
    EXPECT_EQ(Walk(list), (std::vector<std::string>{"c:ROT", "y:fil", "a:obj", "b:obj", "y:obj", "z:nil"}));
    EXPECT_EQ(list.GetUid(), "9");
    EXPECT_EQ(list.GetVersion(), "1.0");

    CItemList dup;
    // The reader rejects the same fsname under another class, and the items read before it stay.
    CTSLError e = Thrown([&] { Read(dup, ItemsDoc(Item("fil", "p.xml") + Item("srv", "p.xml"))); });
    EXPECT_EQ(e.Code(), TSLERR_DUPLICATE_ITEM);
    EXPECT_EQ(e.Text(), "duplicate filesystem name: p.xml");
    EXPECT_EQ(Walk(dup), (std::vector<std::string>{"p.xml:fil"})); // read before the failure

    CItemList api;
    // Add refuses only the same fsname with the same class; a fil with the same fsname is
    // accepted.
    EXPECT_TRUE(api.Add("a", "obj", "", false, false, false, {}, {}, "", ""));
    EXPECT_FALSE(api.Add("a", "obj", "f", true, false, false, {}, {}, "", ""));
    EXPECT_TRUE(api.Add("a", "fil", "", false, false, false, {}, {}, "", ""));
    CItemInfo update("a", "srv");
    update.SetNameW("en", L"A");
    update.SetDeleted(true);
    // UpdateItem matches by fsname and changes the first such item, which is the fil because it
    // sorts first. Its class stays fil, while the deleted flag and the name are taken over.
    EXPECT_TRUE(api.UpdateItem(update)); // the first of that fsname changes
    const CItemInfo* first = api.First();
    EXPECT_EQ(first->GetItemClass(), "fil");
    EXPECT_TRUE(first->IsDeleted());
    EXPECT_EQ(*first->GetNameW("en"), L"A");
    EXPECT_EQ(api.Count(), 2u);
    // RemoveItem goes by address, so an equal item outside the list is not found.
    EXPECT_FALSE(api.RemoveItem(&update)); // an equal item outside the list is not that item
    EXPECT_TRUE(api.RemoveItem(first));
    EXPECT_EQ(Walk(api), (std::vector<std::string>{"a:obj"}));
}

// Equal rank and fsname gives false both ways, so items of different classes can be equal for the
// order.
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
    // flags and alt come from attributes. production, development and deleted are set by the mere
    // presence of their elements, whose content is ignored. Unknown elements inside or beside
    // items are skipped.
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
    // The narrow name is the single-byte form of the UTF-8 text.
    EXPECT_EQ(*s->GetName("de"), "Drucker K\xf6ln");
    EXPECT_EQ(*s->GetNameW("de"), L"Drucker K\u00f6ln");
    // A description missing in de falls back to the en one.
    EXPECT_EQ(*s->GetDescription("de"), "Big");
    const CItemInfo* n = list.Next();
    EXPECT_EQ(n->GetName("de"), nullptr); // no "name" element at all is accepted
    EXPECT_EQ(n->GetDescription("de"), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(CItemsIO, Errors)
{
    CItemList list;
    // Wrong type, missing signature and failed signature raise typed errors; broken names give
    // code 0 with the text reader's message.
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

// The lookup order is the asked language, then en, then de. An item with no names at all gives
// null, while names that hold none of the three throw.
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
    // Setting a language again replaces its text, so one description remains, and the names stay
    // empty.
    item.SetDescription("pl", "Drucker");
    EXPECT_EQ(*item.GetDescriptionW("pl"), L"Drucker");
    EXPECT_EQ(item.GetDescriptions().Count(), 1u);
    EXPECT_TRUE(item.GetNames().Empty());
}

// The encoding name is compared exactly: only upper-case UTF-8 reads as UTF-8, so utf-8 is written
// back as ISO-8859-1. The name still comes back the same.
TEST(CItemsIO, EncodingIsKeptOnWriteBack)
{
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    for (const char* encoding : {"UTF-8", "ISO-8859-1", "utf-8"}) {
        SCOPED_TRACE(encoding);
        std::string doc = ItemsDoc(Item("obj", "a.xml", "<name><text lang='de'>K\xc3\xb6ln</text></name>"), encoding);
        // The ISO-8859-1 document needs its own single-byte text, and it has no version or uid.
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
    // The folder is given here without a separator, and below with a slash and with a backslash;
    // each form is accepted.
    list.Save(folder, "$$items.xml"); // no earlier file: no backup, no error
    EXPECT_FALSE(fs::exists(dir.path() / "$$items.xml.bak"));
    const std::string first = ReadFile(dir.path() / "$$items.xml");
    // A uid of -1 is left out of the file.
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
    // The backup holds the file exactly as the previous save wrote it.
    EXPECT_EQ(ReadFile(dir.path() / "$$items.xml.bak"), first);
    EXPECT_NE(ReadFile(dir.path() / "$$items.xml").find("uid=\"42\""), std::string::npos);

    CItemList unnamed;
    unnamed.AddItem(CItemInfo("x.xml", "fil"));
    // A non-nil item without names stops the save with TSLERR_MISSING_NAME, and the earlier file
    // is kept.
    CTSLError e = Thrown([&] { unnamed.Save(folder, "$$items.xml"); });
    EXPECT_EQ(e.Code(), TSLERR_MISSING_NAME);
    EXPECT_EQ(e.Text(), "missing name");
    EXPECT_NE(ReadFile(dir.path() / "$$items.xml").find("uid=\"42\""), std::string::npos) << "old list kept";

    // A backup that cannot be written stops the save before the list is touched.
    fs::remove(dir.path() / "$$items.xml.bak");
    // A non-empty directory at the backup path cannot be replaced.
    fs::create_directories(dir.path() / "$$items.xml.bak" / "in-the-way");
    CTSLError backup = Thrown([&] { back.Save(folder, "$$items.xml"); });
    EXPECT_EQ(backup.Code(), 0);
    // rfind at position 0 tests for a prefix; the message shows the folder joined with a slash.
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
    // Two items sit around a comment; the list read from them sorts b.xml (fil) before a.xml
    // (obj).
    const std::string items = Item("obj", "a.xml", "<name><text lang='de'>Alpha</text></name><production/>") +
                              "<!-- a comment -->\n" +
                              Item("fil", "b.xml", "<name><text lang='en'>Beta</text></name><mode>M</mode>");
    const std::string signedDoc = ItemsDoc(items);
    // The signature element as the signer wrote it, to move it about.
    const std::size_t sigAt = signedDoc.find("<signature>");
    // 12 is the length of "</signature>", so sig runs from the opening tag to the end of the
    // closing one.
    const std::string sig = signedDoc.substr(sigAt, signedDoc.find("</signature>") + 12 - sigAt);
    std::string bare = signedDoc;
    bare.erase(sigAt, sig.size());
    // Replaces the first match only. When there is no match, the test fails and the document is
    // used as it is.
    auto changed = [&](std::string doc, const std::string& from, const std::string& to) {
        const std::size_t at = doc.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? doc : doc.replace(at, from.size(), to);
    };
    // The digest is taken as the 32 characters after the 11 characters of "<signature>".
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
        // The check alone gives 0 for a good signature, 1 for a missing one and -1 for a failed
        // one, and the read must agree case by case.
        EXPECT_EQ(verdict, !c.error ? 0 : std::string(c.error) == "signature missing" ? 1 : -1);

        CItemList list;
        // The list starts with one item, so a refused read can be seen to leave it unchanged.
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
        // When the signature is refused, not even the root's uid is taken.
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
    // In the second case the duplicate d is the third item, so a and the fil d are kept, sorted
    // fil first. The third case fails in the first item and keeps none.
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

namespace {

// Everything a read leaves behind: its error, the list's root values and every field of every
// item, read into a list that already holds one item.
std::string Outcome(const std::string& doc, CItemsIO::Reading reading, bool* streamed = nullptr)
{
    CItemList list;
    list.AddItem(CItemInfo("kept.xml", "obj"));
    // true asks for the signature check, and reading picks the mode.
    CItemsIO io("", true, reading);
    std::string out;
    try {
        io.ReadMemory(list, doc, "$$items.xml");
        out = "read";
    } catch (const CTSLError& e) {
        // The code goes into the string so that cases can match the error kind by prefix.
        out = tsl::Format("error %d: %s", e.Code(), e.Text());
    }
    // Streamed tells whether this read actually went the streamed way.
    if (streamed)
        *streamed = io.Streamed();
    // utf8 is appended only when the list reads as UTF-8.
    out += " uid=" + list.GetUid() + " version=" + list.GetVersion() + (list.IsUtf8() ? " utf8" : "");
    auto texts = [&](const TextSet& set) {
        for (const auto& [lang, entry] : set)
            out += " " + lang + "=" + entry.narrow + "/" + tsl::WideToNarrow(entry.wide);
    };
    list.ForEach([&](const CItemInfo& i) {
        out += "\n" + i.GetItemClass() + "|" + i.GetFsName() + "|" + i.GetFlags() + "|" + i.GetMode() + "|" +
               i.GetAlt() + "|" + (i.IsProduction() ? "P" : "") + (i.IsDevelopment() ? "D" : "") +
               (i.IsDeleted() ? "X" : "") + "|names";
        texts(i.GetNames());
        out += "|descriptions";
        texts(i.GetDescriptions());
    });
    return out;
}

// Reads the document both ways; fails the test when the two end differently.
std::string BothWays(const std::string& doc, bool& streamed)
{
    const std::string whole = Outcome(doc, CItemsIO::Reading::WholeTree);
    // Only the streamed read reports its flag, and the two outcome strings must be equal in full.
    const std::string stream = Outcome(doc, CItemsIO::Reading::Streamed, &streamed);
    EXPECT_EQ(stream, whole);
    return whole;
}

// A signed list of some size, with every kind of node a list may hold.
std::string RichList()
{
    std::string items;
    // Six items, the even ones srv and the odd ones obj, each with CDATA, an entity, comments, CR
    // line ends and a long run of blanks in the mode; a nil item follows.
    for (int i = 0; i < 6; ++i)
        items += Item(i % 2 ? "obj" : "srv", "item" + std::to_string(i) + ".xml",
                      "<name><text lang='de'>Drucker M\xc3\xbcnchen " + std::to_string(i) +
                          "</text>\n  <text lang='en'>Printer &amp; <![CDATA[<co>]]> " + std::to_string(i) +
                          "</text></name><!-- c --><description><text lang='pl'>\xc5\xbb\xc3\xb3\xc5\x82w</text>"
                          "</description><production/><mode><![CDATA[m\r\nn\ro]]>" +
                          std::string(40, ' ') + "<!-- c -->x</mode>");
    // Comments sit before, around and after the signature, and a multi-line comment precedes the
    // root.
    return Sign("<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE tsl-items SYSTEM \"tsl-items.dtd\">\n"
                "<!--\n\tgenerated\n-->\n<tsl-items version='1.0' uid='77'>\n<!-- -->\n" +
                items + "<item class='nil' fsname='gone'/>\n<!-- -->\n<signature/>\n<!-- -->\n</tsl-items>\n");
}

} // namespace

// A list is read as the parser goes, and ends exactly as the reading of its whole tree: each
// good list streamed, each other one decided by the whole tree (error, details, items kept).
TEST(CItemsIO, StreamedReadingEndsAsTheWholeTreeReading)
{
    const std::string signedDoc = RichList();
    auto changed = [&](std::string doc, const std::string& from, const std::string& to) {
        const std::size_t at = doc.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? doc : doc.replace(at, from.size(), to);
    };
    const std::string name = "<name><text lang='de'>x</text></name>";
    // Builds depth empty nested d elements, to probe the depth limit.
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return open + close;
    };
    // Lists that the signer cannot parse either get a digest of the right form.
    auto unsigned_ = [&](const std::string& items) {
        return "<tsl-items>" + items + "<signature>" + std::string(32, 'k') + "</signature></tsl-items>";
    };
    // a0 is 30 characters long, and each of the 12 later entities repeats the one before it 10
    // times, so a12 would expand to 30 times 10^12 characters.
    std::string bomb = "<!DOCTYPE tsl-items [<!ENTITY a0 'lollollollollollollollollollol'>";
    for (int i = 1; i <= 12; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k)
            bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "'>";
    }
    bomb += "]>";
    struct Case {
        const char* what;
        std::string doc;
        const char* outcome; // the start of the outcome
        bool streamed;
    };
    // The Latin-1 list has neither uid nor version and no utf8 mark, and the lower-case utf-8 list
    // shows no utf8 mark either. The removed signature spans 55 characters, 11 plus 32 plus 12,
    // which is the whole element. Cases marked false are decided by the whole tree.
    const Case cases[] = {
        {"as signed", signedDoc, "read uid=77", true},
        {"no declaration", ItemsDoc(Item("obj", "a")).substr(ItemsDoc("").find("?>") + 2), "read uid=9", true},
        {"Latin-1",
         Sign("<?xml version='1.0' encoding='ISO-8859-1'?><tsl-items><item class='obj' fsname='a'>"
              "<name><text lang='de'>K\xf6ln</text></name></item><signature/></tsl-items>"),
         "read uid= version=\n", true},
        {"lower-case UTF-8", ItemsDoc(Item("obj", "a"), "utf-8"), "read uid=9 version=1.0\n", true},
        {"signature first", Sign("<tsl-items><signature/>" + Item("obj", "a") + "</tsl-items>"), "read", true},
        {"texts cut by comments and entities",
         Sign("<!DOCTYPE tsl-items [<!ENTITY e 'zz'>]><tsl-items>" +
              Item("obj", "a&amp;&#x17d;", "<name><text lang='de'>Al<!--x-->pha&e;&#252;<?pi?>x</text></name>") +
              "<signature/></tsl-items>"),
         "read", true},
        {"line ends in character data and a long section",
         ItemsDoc(Item("obj", "a",
                       name + "<mode><![CDATA[a\r\nb\rc\n\r" + std::string(5000, 'd') + "]]>\r\n" +
                           std::string(2000, ' ') + "<!--c-->\r</mode>")),
         "read", true},
        {"blank texts",
         Sign("<tsl-items>" + Item("obj", "a", "<name> <text lang='de'>  </text>\n</name><mode> </mode>") +
              "<signature/></tsl-items>"),
         "read", true},
        {"text in the root", Sign("<tsl-items>x" + Item("obj", "a") + "y<signature/>z</tsl-items>"), "read", true},
        {"a default namespace", Sign("<tsl-items xmlns='urn:tsl'>" + Item("obj", "a") + "<signature/></tsl-items>"),
         "read", true},
        {"deep unknown elements", ItemsDoc(Item("obj", "a", name + nested(200))), "read", true},
        {"a large value",
         ItemsDoc(Item("obj", "a", name) + "<item class='obj' fsname='b' alt='" + std::string(3'000'000, 'v') + "'>" +
                  name + "</item>"),
         "read", true},
        {"an undeclared prefix, which the whole parse reports and passes", ItemsDoc(Item("obj", "a", name + "<y:c/>")),
         "read uid=9", false},
        {"an empty document", "", "error 7: ParseXmlFile: xml syntax error", false},
        {"only a comment", "<!-- x -->", "error 7", false},
        {"a wrong tag", changed(signedDoc, "</name>", "</nam>"), "error 7", false},
        {"an undefined entity", unsigned_(Item("obj", "a&nope;")), "error 7", false},
        {"an undefined entity where the document names its DTD", changed(signedDoc, "&amp;", "&nope;"),
         "error 10: signature failed", false},
        {"bytes that are no UTF-8", changed(signedDoc, "\xc3\xbc", "\xfc"), "error 7", false},
        {"bytes that are no Shift_JIS",
         "<?xml version='1.0' encoding='Shift_JIS'?>" +
             unsigned_(Item("obj", "a", "<name><text lang='de'>\x81</text></name>")),
         "error 7", false},
        {"a NUL byte", changed(signedDoc, "srv", std::string("s\0v", 3)), "error 7", false},
        {"cut in an item", signedDoc.substr(0, signedDoc.find("item3")), "error 7", false},
        {"cut after the signature", signedDoc.substr(0, signedDoc.find("</signature>") + 12), "error 7", false},
        {"a second root", signedDoc + "<tsl-items/>", "error 7", false},
        {"text after the root", signedDoc + "x", "error 7", false},
        {"too deep", unsigned_(Item("obj", "a", name + nested(300))), "error 7", false},
        {"an entity bomb", bomb + unsigned_(Item("obj", "a", "<name><text lang='de'>&a12;</text></name>")), "error 7",
         false},
        {"a value past the parser's limit",
         unsigned_(Item("obj", "a") + "<item class='obj' fsname='b' alt='" + std::string(10'000'001, 'v') + "'/>"),
         "error 7", false},
        {"a document of another type", Sign("<tsl-inst><signature/></tsl-inst>"), "error 1: document of the wrong type",
         false},
        {"the signature missing", changed(signedDoc, signedDoc.substr(signedDoc.find("<signature>"), 55), ""),
         "error 10: signature missing", false},
        {"the signature failed", changed(signedDoc, "item2.xml", "item9.xml"), "error 10: signature failed", false},
        {"a duplicate", ItemsDoc(Item("obj", "a") + Item("fil", "b") + Item("srv", "b") + Item("obj", "c")),
         "error 101: duplicate filesystem name: b", false},
        {"a name without texts", ItemsDoc(Item("obj", "a") + Item("obj", "b", "<name/>")),
         "error 0: GetTextSet: expected <text> missing", false},
        {"a language twice",
         ItemsDoc(Item("obj", "a", "<name><text lang='de'>1</text><text lang='de'>2</text></name>")),
         "error 0: GetTextSetW: lang already defined de", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool streamed = false;
        // Stderr is captured around both reads and must stay empty.
        testing::internal::CaptureStderr();
        const std::string outcome = BothWays(c.doc, streamed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the parser's messages go to the error, not to stderr";
        // rfind at 0 matches only the expected start of the outcome.
        EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome.substr(0, 300);
        EXPECT_EQ(streamed, c.streamed);
    }
}

// The same for a list cut at every byte, for every byte of it changed, and for the list behind
// a comment of every length up to 1 KiB, which moves each of its bytes against the parser's
// buffers. A list that reads need not stream (one with a parser warning is read from the whole
// tree), but one that streams has read.
TEST(CItemsIO, StreamedReadingOfEveryCutChangedAndShiftedList)
{
    const std::string doc = RichList();
    ASSERT_GT(doc.size(), 1500u);
    // Returns whether the text both read and streamed; a list that streamed without reading fails
    // the test.
    auto check = [](const std::string& text, const std::string& what) {
        SCOPED_TRACE(what);
        bool streamed = false;
        const std::string outcome = BothWays(text, streamed);
        const bool read = outcome.rfind("read", 0) == 0;
        if (streamed) {
            EXPECT_TRUE(read) << outcome.substr(0, 200);
        }
        return read && streamed;
    };
    int read = 0;
    // Covers every cut from empty to all but the last byte; only n equal to size minus 1, which
    // drops the final line end, may still read.
    for (std::size_t n = 0; n < doc.size(); ++n)
        read += check(doc.substr(0, n), "cut at " + std::to_string(n));
    EXPECT_EQ(read, 1) << "only the cut of the last line end still reads";
    read = 0;
    for (std::size_t at = 0; at < doc.size(); ++at)
        for (char c : {'<', '&', 'x', '\0', '\xff'}) {
            std::string text = doc;
            text[at] = c;
            read += check(text, "byte " + std::to_string(at) + " changed to " + std::to_string(c));
        }
    EXPECT_GT(read, 0) << "changes in comments and blanks keep the list";
    for (std::size_t k = 0; k < 1024; ++k) {
        // The declaration and doctype are dropped, and a comment of k characters shifts the rest.
        // k equal to 0 gives the empty comment, and every shift must read and stream.
        const std::string text = "<!--" + std::string(k, 'c') + "-->" + doc.substr(doc.find("<tsl-items"));
        EXPECT_TRUE(check(text, "behind a comment of " + std::to_string(k)));
    }
}
