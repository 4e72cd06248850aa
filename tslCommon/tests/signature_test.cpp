/*
 * Tests CXmlSignature, which hashes a parsed document with MD5 and writes the 16 bytes as 32
 * letters from two 16-letter alphabets, and also tests the seams that choose those alphabets.
 * Compute feeds element names, attribute names, attribute values and texts in document order with
 * no separators. It leaves out comments, CDATA sections, blank text and the whole signature
 * element. Verify gives 0 on a match, -1 on a mismatch and 1 for the documents in
 * MissingSignature. Documents are signed by Sign and then edited as text, which shows which edits
 * keep the digest and which break it.
 */
#include "tslCommon/XmlSignature.h"

#include "tslCommon/XmlBase.h"

#include <gtest/gtest.h>

#include "peers/simdocs/tests/signed_examples.h"
#include "platform/registry.h"
#include "tslCommon/InstIO.h"
#include "tslCommon/ItemsIO.h"
#include "testing/seam.h"
#include "testing/temp_root.h"
#include "xml_helpers.h"

#include <regex>

using namespace ZEL;

using xmltest::Sign;

namespace {

// Parses the text with an empty base folder and returns Verify's answer for the root.
int Verify(const std::string& text)
{
    CtslXmlExtensions xml("");
    CXmlSignature sig;
    return sig.Verify(xml.ParseXmlMemory(text, "doc.xml"));
}

// Sign replaces the "<signature/>" placeholder. The UTF-8 letter, the comment and the indentation
// give the layout tests something to change.
const std::string kDoc = "<?xml version='1.0' encoding='UTF-8'?>\n"
                         "<!DOCTYPE tsl-items SYSTEM \"../tsl-items.dtd\">\n"
                         "<tsl-items version='1.0'>\n"
                         "  <!-- a comment -->\n"
                         "  <item class='obj' fsname='p1.xml'>\n"
                         "    <name><text lang='de'>Drucker \xc3\xa4</text><text lang='en'>Printer</text></name>\n"
                         "    <production/>\n"
                         "  </item>\n"
                         "  <signature/>\n"
                         "</tsl-items>\n";

} // namespace

TEST(XmlSignature, DigestTextUsesTheTwoAlphabets)
{
    unsigned char digest[16];
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(i * 17); // 0x00, 0x11, ... 0xff
    const tslsig::Alphabets a{"ABCDEFGHIJKLMNOP", "abcdefghijklmnop"};
    // Each byte gives one letter from the first alphabet for its high four bits, then one from the
    // second for its low four. 0x11 gives "Bb" and 0xff gives "Pp".
    EXPECT_EQ(CXmlSignature::DigestText(digest, a), "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPp");
}

TEST(XmlSignature, FeedsNamesAttributesAndTextsInDocumentOrder)
{
    // The walk feeds exactly these bytes, in this order, without separators.
    CMD5 md5;
    // Traced from the document below: r, a, b and xyz, n, 12, then text. The comment, the blanks,
    // the CDATA and the signature element with its attribute and children add nothing.
    const std::string fed = "rabxyzn12text";
    md5.Update(fed.data(), fed.size());
    unsigned char digest[16];
    md5.Final(digest);
    const std::string expected = CXmlSignature::DigestText(digest, tslsig::CurrentAlphabets());

    CtslXmlExtensions xml("");
    xmlNodePtr root = xml.ParseXmlMemory(
        "<r a='b'><!--c--><xyz n='12'/>   <signature x='y'>zzz<deep/></signature><![CDATA[cdata]]>text</r>", "d.xml");
    CXmlSignature sig;
    EXPECT_EQ(sig.Compute(root), expected);
}

// Many short pieces that run over the digest's blocks at every offset, and a text longer than a
// block, give the digest of the same bytes fed as one stream.
TEST(XmlSignature, ManyAndLongPiecesDigestAsOneStream)
{
    std::string doc = "<r>", fed = "r";
    // Each element feeds "e", "k", its value and its text. Text lengths run from 1 to 37, and
    // element 350 carries 9000 bytes.
    for (int i = 0; i < 700; ++i) {
        const std::string value = "v" + std::to_string(i);
        const std::string text =
            i == 350 ? std::string(9000, 'L') : std::string(1 + i % 37, static_cast<char>('a' + i % 26));
        doc += "<e k='" + value + "'>" + text + "</e>";
        fed += "ek" + value + text;
    }
    doc += "</r>";
    CMD5 md5;
    md5.Update(fed.data(), fed.size());
    unsigned char digest[16];
    md5.Final(digest);

    CtslXmlExtensions xml("");
    CXmlSignature sig;
    EXPECT_EQ(sig.Compute(xml.ParseXmlMemory(doc, "d.xml")),
              CXmlSignature::DigestText(digest, tslsig::CurrentAlphabets()));
}

TEST(XmlSignature, SignedDocumentVerifies)
{
    const std::string signedDoc = Sign(kDoc);
    // With the default alphabets, the signature is 32 characters from lowercase letters and
    // digits.
    EXPECT_TRUE(std::regex_search(signedDoc, std::regex("<signature>[0-9a-z]{32}</signature>")));
    EXPECT_EQ(Verify(signedDoc), 0);
}

TEST(XmlSignature, LayoutChangesKeepItValid)
{
    const std::string signedDoc = Sign(kDoc);
    // The 11 skips "<signature>" itself.
    const std::string digest = signedDoc.substr(signedDoc.find("<signature>") + 11, 32);
    // Reindented, comments changed, encoded as Latin-1, signature moved among the root's children.
    std::string reindented = std::regex_replace(signedDoc, std::regex(">\\s+<"), "><");
    reindented = std::regex_replace(reindented, std::regex("<!-- a comment -->"), "<!--x--><!--y-->");
    std::string latin1 = std::regex_replace(signedDoc, std::regex("UTF-8"), "ISO-8859-1");
    // This changes the bytes but not the parsed text, which shows that the digest is taken over
    // the parsed characters.
    latin1 = std::regex_replace(latin1, std::regex("\xc3\xa4"), "\xe4");
    std::string moved = signedDoc;
    // 58 bytes: two blanks of indent, the 11-byte start tag, 32 digest letters, the 12-byte end
    // tag and the line end, counted as 11 + 32 + 12 + 3.
    moved.erase(moved.find("  <signature>"), 11 + 32 + 12 + 3);
    moved.insert(moved.find("  <item"), "<signature>" + digest + "</signature>\n");
    std::string attrQuotes = std::regex_replace(signedDoc, std::regex("'"), "\"");
    for (const std::string& variant : {reindented, latin1, moved, attrQuotes})
        EXPECT_EQ(Verify(variant), 0) << variant;
}

TEST(XmlSignature, ChangesBreakIt)
{
    const std::string signedDoc = Sign(kDoc);
    const std::pair<std::string, std::string> edits[] = {
        {"p1.xml", "p2.xml"},               // an attribute value
        {"fsname=", "fsnamf="},             // an attribute name
        {"<production/>", "<productioN/>"}, // an element name
        {"Printer", "Printex"},             // a text
        {"<production/>", ""},              // a flag element removed
    };
    for (const auto& [from, to] : edits) {
        std::string changed = signedDoc;
        changed.replace(changed.find(from), from.size(), to);
        // Names, values, texts and the presence of elements all feed the digest, so every edit
        // gives -1.
        EXPECT_EQ(Verify(changed), -1) << from << " -> " << to;
    }
    std::string blanked = signedDoc;
    // The element is still found, so the answer is -1 and not 1: its text is compared exactly as
    // it stands.
    blanked.insert(blanked.find("<signature>") + 11, " ");
    EXPECT_EQ(Verify(blanked), -1) << "a blank around the text does not match";
}

TEST(XmlSignature, MissingSignature)
{
    const std::string signedDoc = Sign(kDoc);
    const std::string digest = signedDoc.substr(signedDoc.find("<signature>") + 11, 32);
    std::string none = signedDoc;
    none.erase(none.find("  <signature>"), 11 + 32 + 12 + 3);
    std::string nested = none;
    // A signature inside item rather than directly under the root counts as missing.
    nested.insert(nested.find("    <production/>"), "<signature>" + digest + "</signature>");
    std::string commentFirst = signedDoc;
    commentFirst.insert(commentFirst.find("<signature>") + 11, "<!--c-->");
    std::string empty = none;
    empty.insert(empty.find("</tsl-items>"), "<signature/>");
    for (const std::string& variant : {none, nested, commentFirst, empty})
        EXPECT_EQ(Verify(variant), 1) << variant;
}

TEST(SignatureKeys, OverrideThroughTheSettingReader)
{
    const std::string signedDoc = Sign(kDoc);
    {
        // The 32-character setting supplies both alphabets: the first 16 characters become high
        // and the last 16 become low.
        tsltest::SeamGuard reader(tslsig::SetSettingReader,
                                  [] { return std::optional<std::string>("0123456789abcdefghijklmnopqrstuv"); });
        EXPECT_EQ(tslsig::CurrentAlphabets().high, "0123456789abcdef");
        EXPECT_EQ(Verify(signedDoc), -1) << "signed with the defaults";
        EXPECT_EQ(Verify(Sign(kDoc, {"0123456789abcdef", "ghijklmnopqrstuv"})), 0);
        // An unusable value falls back to the defaults.
        reader.Set([] { return std::optional<std::string>("0000000000000000aaaaaaaaaaaaaaaa"); });
        EXPECT_EQ(tslsig::CurrentAlphabets().high, tslsig::kDefaultHighAlphabet);
    }
    // Once the guard's scope ends, the earlier reader is back, so the document signed with the
    // defaults verifies again.
    EXPECT_EQ(Verify(signedDoc), 0);
}

TEST(SignatureKeys, RegistryReader)
{
    tsltest::TempRoot machine;
    // With no key in place, the reader gives an empty optional.
    EXPECT_FALSE(tslsig::RegistrySettingReader()().has_value()); // no key yet
    tsl::HKEY key = nullptr;
    ASSERT_EQ(tsl::RegCreateKeyEx(tsl::HKEY_LOCAL_MACHINE, std::string(tslsig::kOverrideKey).c_str(), 0, nullptr, 0,
                                  tsl::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const std::string value = "0123456789abcdefghijklmnopqrstuv";
    ASSERT_EQ(tsl::RegSetValueEx(key, std::string(tslsig::kOverrideValue).c_str(), 0, tsl::REG_SZ,
                                 reinterpret_cast<const tsl::BYTE*>(value.c_str()),
                                 static_cast<tsl::DWORD>(value.size() + 1)),
              0);
    tsl::RegCloseKey(key);
    const auto reader = tslsig::RegistrySettingReader();
    EXPECT_EQ(reader(), value);
    tsltest::SeamGuard installed(tslsig::SetSettingReader, reader);
    // Installing the registry reader makes its value pick the alphabets, the same way the lambda
    // reader did above.
    EXPECT_EQ(tslsig::CurrentAlphabets().low, "ghijklmnopqrstuv");
}

TEST(XmlSignature, HandWorkedDocuments)
{
    // The fixed example documents verify, and Compute reproduces their stored digests.
    for (const char* doc : {signedexamples::kItems, signedexamples::kItemsLatin1, signedexamples::kObject})
        EXPECT_EQ(Verify(doc), 0) << doc;
    CtslXmlExtensions xml("");
    CXmlSignature items;
    EXPECT_EQ(items.Compute(xml.ParseXmlMemory(signedexamples::kItems, "doc.xml")), signedexamples::kItemsDigest);
    CXmlSignature object;
    EXPECT_EQ(object.Compute(xml.ParseXmlMemory(signedexamples::kObject, "doc.xml")), signedexamples::kObjectDigest);
}

// The list and object writers seal their output, which must carry the example digests exactly. Any
// change to the names, ids or properties set here changes the digest and fails the test.
TEST(XmlSignature, WritersSealWithTheHandWorkedValues)
{
    tsltest::TempDir dir;
    // The object is saved under "ROT/r1.xml", so that folder has to exist first.
    std::filesystem::create_directory(dir.path() / "ROT");
    CItemList list;
    TextSet names;
    names.AddW("de", L"Router M\u00fcnchen");
    names.AddW("en", L"Munich");
    ASSERT_TRUE(list.Add("r1.xml", "srv", "", true, false, false, names, TextSet(), "", ""));
    list.Save(dir.path().string(), "$$items.xml");
    CInstance object;
    object.SetClass("router");
    object.SetVersion("2");
    object.SetUid("17");
    object.SetSectionName("Router");
    object.AddProperty()->SetString("RIPAdr", L"127.0.0.1");
    object.AddProperty()->SetNumber("RCPort", L"5001");
    object.Save(dir.path().string() + "/", "ROT/r1.xml");
    EXPECT_NE(
        tsltest::ReadFile(dir.path() / "$$items.xml").find(std::string("<signature>") + signedexamples::kItemsDigest),
        std::string::npos);
    EXPECT_NE(
        tsltest::ReadFile(dir.path() / "ROT/r1.xml").find(std::string("<signature>") + signedexamples::kObjectDigest),
        std::string::npos);
}
