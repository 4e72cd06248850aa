#include "tslTools/tslAuditWizzard/core/Translate.h"

#include "tree_fixture.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

TEST(TranslateUser, Examples)
{
    const TreeLevel tree = testtree::Sample();
    struct Case {
        const char* field;
        const char* shown;
    } cases[] = {
        {"/USR/admin", "Benutzer/Administrator"},
        {"\\USR\\admin", "Benutzer/Administrator"},
        {"/USR/nobody", "/USR/nobody"}, // unknown users show unchanged
        {"---", "tessaline"},
        {"admin", "admin"},
        {"", ""},
        // Display names keep the server's bytes (cp1250).
        {"/USR/gl", "Benutzer/Gr\xFC\xDF \xB9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateUser(c.field, tree, false).bytes, c.shown) << c.field;
    EXPECT_EQ(TranslateUser("/USR/admin", tree, true).bytes, "/USR/admin");
    EXPECT_EQ(TranslateUser("---", tree, true).bytes, "---");
}

TEST(TranslateAction, Examples)
{
    const TreeLevel tree = testtree::Sample();
    struct Case {
        const char* field;
        const char* shown;
    } cases[] = {
        {"ACTF /ROT/r1", "Router/Hauptrouter - Entwurf in Produktivversion \xFC"
                         "bernommen "},
        {"PUTF \\ROT\\A\\p1",
         "Router/Abteilung A/Drucker eins - Entwurfsversion angelegt und \xC4nderungen vorgenommen "},
        {"MARK /ROT/r1 1234S", "Router/Hauptrouter - L\xF6schmarkierung gesetzt"},
        {"MARK /ROT/r1 1234R", "Router/Hauptrouter - L\xF6schmarkierung zur\xFC"
                               "ckgesetzt"},
        {"MARK /ROT/r1 1234X", "Router/Hauptrouter - L\xF6schmarkierung "},
        {"MARK /ROT/r1", "Router/Hauptrouter - L\xF6schmarkierung "},
        {"USEV /ROT/r1 D name=value", "Router/Hauptrouter - Entwurfsversion Parameter ge\xE4ndert: name=value"},
        {"USEV /ROT/r1 P a=b", "Router/Hauptrouter - Entwurfsversion angelegt und Parameter ge\xE4ndert: a=b"},
        {"USEV /ROT/r1 Q a=b", "Router/Hauptrouter -  a=b"},
        // Under "DAT/" unknown last components stay raw, known objects keep their file name.
        {"PUTD /DAT/ROT/A/unknown.txt", "Daten/Router/Abteilung A/unknown.txt - Daten anlegt oder ver\xE4ndert "},
        {"PUTD /DAT/ROT/A/p1", "Daten/Router/Abteilung A/p1 - Daten anlegt oder ver\xE4ndert "},
        {"PUTD /BAK/s1", "Daten/Backup/Dienste/Sicherung - Daten anlegt oder ver\xE4ndert "},
        // A failed component keeps the display names before it.
        {"DELF /ROT/zz", "Router/ - Entwurfsversion gel\xF6scht "},
        {"UPDI /SRV", " - Metainformation aufgefrischt "},
        {"EXTN /PRX", "Proxies - "},
        {"ERRO", " - "},
        {"HELO /ROT/r1", "HELO /ROT/r1"},
        {"ACT", "ACT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateAction(c.field, tree, false).bytes, c.shown) << c.field;
    EXPECT_EQ(TranslateAction("ACTF /ROT/r1", tree, true).bytes, "ACTF /ROT/r1");
}

TEST(TranslatePath, PositionBehindTheTranslatedPart)
{
    const TreeLevel tree = testtree::Sample();
    ResultText out;
    EXPECT_EQ(TranslatePath(tree, "ROT/r1 rest", out), 6u);
    EXPECT_EQ(out.bytes, "Router/Hauptrouter");
    out = {};
    EXPECT_EQ(TranslatePath(tree, "SRV/x", out), 3u); // another kind ends without text
    EXPECT_EQ(out.bytes, "");
    out = {};
    EXPECT_FALSE(TranslatePath(tree, "/ROT", out)); // an empty first component
    // The caller's path stays as it was.
    const std::string path = "BAK/s1";
    out = {};
    EXPECT_EQ(TranslatePath(tree, path, out), 6u);
    EXPECT_EQ(path, "BAK/s1");
}

TEST(ScreenText, ServerNamesAsCp1250AndOurTextsAsCp1252)
{
    // Display names with letters that cp1252 lacks, one with a byte cp1250 leaves open.
    const TreeLevel tree = {
        testtree::Node('C', "USR", "Benutzer",
                       {testtree::Node('O', "cz", "Pet\xF8 \xC8\xE1p"),
                        testtree::Node('O', "pl",
                                       "\xA3\xF3"
                                       "d\x9F"),
                        testtree::Node('O', "odd", "\x81\xE8")}),
    };
    struct Case {
        const char* field;
        const char* bytes;  // what the export writes
        const char* screen; // what the list shows
    } cases[] = {
        {"/USR/cz", "Benutzer/Pet\xF8 \xC8\xE1p", "Benutzer/Petř Čáp"},
        {"/USR/pl",
         "Benutzer/\xA3\xF3"
         "d\x9F",
         "Benutzer/Łódź"},
        // The open byte stands for itself; the letter beside it shows as it does elsewhere.
        {"/USR/odd", "Benutzer/\x81\xE8", "Benutzer/\u0081č"},
        // The trail's own characters are cp1252, whatever the names beside them.
        {"cz \xE8\x80", "cz \xE8\x80", "cz è€"},
    };
    for (const Case& c : cases) {
        const ResultText text = TranslateUser(c.field, tree, false);
        EXPECT_EQ(text.bytes, c.bytes) << c.field;
        EXPECT_EQ(ScreenText(text), c.screen) << c.field;
    }
    // Message texts: our own words around the server's names.
    const ResultText action = TranslateAction("MARK /USR/cz 1234R", tree, false);
    EXPECT_EQ(action.bytes, "Benutzer/Pet\xF8 \xC8\xE1p - L\xF6schmarkierung zur\xFC"
                            "ckgesetzt");
    EXPECT_EQ(ScreenText(action), "Benutzer/Petř Čáp - Löschmarkierung zurückgesetzt");
}

} // namespace
} // namespace audit
