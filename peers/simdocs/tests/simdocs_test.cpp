/*
 * Tests the simulators' document code against the hand-worked signed examples: digests and
 * signature checks, which edits change the check's result, signing a placeholder, item lists
 * written and read back, the error number of each unservable list, display-name fallback, object
 * documents, and alphabets taken from the machine setting. Each test stands alone; the ones that
 * touch files use their own temporary directory, and the registry test its own temporary root. An
 * empty `{}` for the alphabets is the default pair, the one the examples' digests were mapped
 * through.
 */
#include "peers/simdocs/SimDocs.h"
#include "peers/simdocs/tests/signed_examples.h"

#include "platform/registry.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace signedexamples;

namespace {

// Replaces only the first occurrence; a missing `from` is recorded as a non-fatal failure naming
// it, and the text then comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// With the default, the item carries a single German name text; pass {} for an item with no names.
simdocs::Item NamedItem(const std::string& cls, const std::string& fsname, simdocs::Texts names = {{"de", "x"}})
{
    simdocs::Item item;
    item.cls = cls;
    item.fsname = fsname;
    item.names = std::move(names);
    return item;
}

} // namespace

TEST(SimDocs, HandWorkedSignaturesHold)
{
    EXPECT_EQ(simdocs::Digest(kItems, {}), kItemsDigest);
    EXPECT_EQ(simdocs::Digest(kObject, {}), kObjectDigest);
    // The ISO-8859-1 list checks to 0 with the UTF-8 list's digest, because the digest is taken
    // over the parsed texts, not the stored bytes.
    for (const char* doc : {kItems, kItemsLatin1, kObject})
        EXPECT_EQ(simdocs::CheckSignature(doc, {}), 0) << doc;
    // The same digest through other alphabets is other text.
    EXPECT_EQ(simdocs::CheckSignature(kItems, {"0123456789abcdef", "ghijklmnopqrstuv"}), -1);
}

// Each case edits the first occurrence in the signed list: -1 when the edit reaches what the
// digest covers, 0 when it does not, 1 when the signature text is gone.
TEST(SimDocs, WhatCountsAndWhatDoesNot)
{
    const std::string doc = kItems;
    const struct {
        std::string from, to;
        int result;
    } cases[] = {
        {"Munich", "Munic", -1},                           // a text
        {"r1.xml", "r2.xml", -1},                          // an attribute value
        {"fsname=", "fsnamx=", -1},                        // an attribute name
        {"<production/>", "<development/>", -1},           // an element name
        {"<!-- -->\n  <item", "<!-- other -->\n<item", 0}, // comments and layout
        {"\"srv\"", "'srv'", 0},                           // quoting
        {"<signature>260hvt01nrn07p18910p7pv2v29w395h</signature>", "", 1},
        {"<signature>", "<signature><!--c-->", 1},                             // a comment before the text
        {"<signature>260h", "<signature> 260h", -1},                           // a blank around the text
        {"<production/>", "<production/><x><signature>y</signature></x>", -1}, // nested: left out, yet <x> counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(simdocs::CheckSignature(Replaced(doc, c.from, c.to), {}), c.result) << c.from << " -> " << c.to;
    // A text that is no document gives 1, as a missing signature does, not -1.
    EXPECT_EQ(simdocs::CheckSignature("<not a document", {}), 1);
    // Mismatched tags: not well-formed, so no digest at all.
    EXPECT_FALSE(simdocs::Digest("<a><b></a>", {}).has_value());
}

TEST(SimDocs, SignFillsThePlaceholder)
{
    // Dropping the digest leaves an empty but not self-closing element; only the collapsed
    // "<signature/>" of the next line is the placeholder Sign looks for.
    const std::string unsignedDoc = Replaced(kItems, "260hvt01nrn07p18910p7pv2v29w395h</signature>", "</signature>");
    const std::string placeholder = Replaced(unsignedDoc, "<signature></signature>", "<signature/>");
    // The result must equal the hand-worked bytes, so Sign changes nothing but the placeholder,
    // keeping comments and layout.
    EXPECT_EQ(simdocs::Sign(placeholder, {}), kItems);
    EXPECT_THROW(simdocs::Sign(unsignedDoc, {}), std::runtime_error);
}

TEST(SimDocs, WrittenListsReadBackInListingOrder)
{
    tsltest::TempDir dir;
    simdocs::ItemList list;
    // With uid "-1" the written list carries no uid attribute, as checked below.
    list.uid = "-1";
    // Expected listing order: the file "y" first, then the objects "a" and "b" by fsname, then the
    // nil item "z".
    list.items = {NamedItem("obj", "b"), NamedItem("nil", "z", {}), NamedItem("obj", "a"), NamedItem("fil", "y")};
    // U+010D is beyond Latin-1: the ISO-8859-1 form must carry it as "&#269;" and the UTF-8 form
    // as plain bytes; the ampersand and angle brackets must survive escaping.
    list.items[0].names = {{"de", "Drucker \xc4\x8d & <Co>"}, {"en", "Printer"}}; // a letter beyond Latin-1
    list.items[0].deleted = true;
    list.items[0].mode = "m";
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8);
        list.utf8 = utf8;
        // "ROT/$$items.xml" has one folder level, so the document type is referenced as
        // "../tsl-items.dtd".
        const std::string text = simdocs::ItemListText(list, "ROT/$$items.xml", {});
        EXPECT_NE(text.find(utf8 ? "encoding=\"UTF-8\"" : "encoding=\"ISO-8859-1\""), std::string::npos);
        EXPECT_NE(text.find("SYSTEM \"../tsl-items.dtd\""), std::string::npos);
        EXPECT_EQ(text.find("uid="), std::string::npos);
        EXPECT_EQ(utf8, text.find("&#269;") == std::string::npos);
        ASSERT_EQ(simdocs::WriteWhole(dir.path() / "$$items.xml", text), 0);
        const auto read = simdocs::ReadItems(dir.path() / "$$items.xml", {});
        ASSERT_FALSE(read.error) << *read.error;
        std::vector<std::string> order;
        for (const auto& item : read.items)
            order.push_back(item.fsname);
        EXPECT_EQ(order, (std::vector<std::string>{"y", "a", "b", "z"}));
        // Index 2 is "b", the item first given at index 0, after the reader's sorting.
        EXPECT_EQ(read.items[2].names, list.items[0].names);
        EXPECT_TRUE(read.items[2].deleted);
        EXPECT_FALSE(read.items[2].production);
        EXPECT_EQ(read.items[2].mode, "m");
    }
}

TEST(SimDocs, UnservableListsGiveTheirNumbers)
{
    tsltest::TempDir dir;
    // Builds a correctly signed list around `body`, so the body's own fault is the only reason the
    // read fails.
    auto item = [](const std::string& body) {
        return simdocs::Sign("<tsl-items version='1.0'>" + body + "<signature/></tsl-items>", {});
    };
    const struct {
        const char* what;
        std::string text;
        int error;
    } cases[] = {
        {"not well-formed", "<tsl-items>", simdocs::kSyntax},
        {"another root", simdocs::Sign("<tsl-inst><signature/></tsl-inst>", {}), simdocs::kWrongType},
        {"no signature", "<tsl-items/>", simdocs::kSignature},
        {"changed", Replaced(kItems, "Munich", "Paris"), simdocs::kSignature},
        {"one rank, one fsname", item("<item class='fil' fsname='a'/><item class='srv' fsname='a'/>"),
         simdocs::kDuplicate},
        {"a name without texts", item("<item class='obj' fsname='a'><name/></item>"), simdocs::kStructure},
        {"a language twice",
         item("<item class='obj' fsname='a'><name><text lang='de'>A</text><text lang='de'>B</text></name></item>"),
         simdocs::kStructure},
    };
    for (const auto& c : cases) {
        tsltest::WriteFile(dir.path() / "$$items.xml", c.text);
        EXPECT_EQ(simdocs::ReadItems(dir.path() / "$$items.xml", {}).error, c.error) << c.what;
    }
    EXPECT_EQ(simdocs::ReadItems(dir.path() / "none.xml", {}).error, simdocs::kNotFound);
    // Classes of different rank may share an fsname; an item without a name element is read.
    tsltest::WriteFile(dir.path() / "$$items.xml",
                       item("<item class='obj' fsname='a'/><item class='fil' fsname='a'/>"));
    EXPECT_EQ(simdocs::ReadItems(dir.path() / "$$items.xml", {}).items.size(), 2u);
}

TEST(SimDocs, DisplayNameFallsBackToEnglishThenGerman)
{
    const struct {
        simdocs::Texts names;
        const char* language;
        std::optional<std::string> shown;
    } cases[] = {
        {{{"de", "D"}, {"en", "E"}}, "fr", "E"},
        {{{"de", "D"}, {"it", "I"}}, "fr", "D"},
        {{{"de", "D"}, {"it", "I"}}, "it", "I"},
        {{{"it", "I"}}, "fr", std::nullopt},
        {{}, "fr", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(simdocs::DisplayName(NamedItem("obj", "a", c.names), c.language), c.shown) << c.language;
}

TEST(SimDocs, ObjectDocumentsAsWritten)
{
    simdocs::Object object;
    object.cls = "router";
    object.version = "2";
    object.uid = "17";
    object.section = "Router";
    // Fields in order: element, link, class, value, texts, children.
    object.properties = {{"string", "RIPAdr", "", "127.0.0.1", {}, {}}, {"number", "RCPort", "", "5001", {}, {}}};
    // The hand-worked example, written.
    EXPECT_EQ(simdocs::ObjectText(object, "ROT/r1.xml", {}), kObject);

    object.admin = {{"group", "Net", "", "", {}, {{"reference", "Up", "srv", "s1.xml", {}, {}}}}};
    object.properties.push_back({"string", "Label", "", "", {{"de", "Gro\xc3\x9f"}, {"en", "Big"}}, {}});
    object.properties.push_back(
        {"list", "Ports", "", "", {}, {{"entity", "", "", "", {}, {{"number", "n", "", "1", {}, {}}}}}});
    // "/ROT/$$DEV/r1.xml" has two folder levels, so "../../tsl-inst.dtd"; the document's name
    // attribute is the last component.
    const std::string text = simdocs::ObjectText(object, "/ROT/$$DEV/r1.xml", {});
    EXPECT_EQ(simdocs::CheckSignature(text, {}), 0);
    for (const char* part :
         {"SYSTEM \"../../tsl-inst.dtd\"", "name=\"r1.xml\"", "<reference class=\"srv\" link=\"Up\">s1.xml</reference>",
          "<text lang=\"de\">Gro\xdf</text>", "<entity>", "<list link=\"Ports\">"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_LT(text.find("<admin>"), text.find("<properties"));
}

TEST(SimDocs, AlphabetsFromTheMachineSetting)
{
    tsltest::TempRoot machine;
    // The fresh root holds no setting, so the defaults apply.
    EXPECT_EQ(simdocs::MachineAlphabets().high, simdocs::Alphabets{}.high);
    tsl::RegKey key;
    ASSERT_EQ(key.Create(tsl::HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelvant Datentechnik\\tessaline"), 0);
    // Valid: the first 16 characters become the high alphabet, the last 16 the low one.
    ASSERT_EQ(key.SetString("DocumentDigestAlphabets", "0123456789abcdefghijklmnopqrstuv"), 0);
    EXPECT_EQ(simdocs::MachineAlphabets().low, "ghijklmnopqrstuv");
    ASSERT_EQ(key.SetString("DocumentDigestAlphabets", "0000000000000000aaaaaaaaaaaaaaaa"), 0);
    EXPECT_EQ(simdocs::MachineAlphabets().high, simdocs::Alphabets{}.high); // unusable: the defaults
}
