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
        // Display names are recoded from cp1250; a letter cp1252 lacks becomes "?".
        {"/USR/gl", "Benutzer/Gr\xFC\xDF ?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateUser(c.field, tree, false), c.shown) << c.field;
    EXPECT_EQ(TranslateUser("/USR/admin", tree, true), "/USR/admin");
    EXPECT_EQ(TranslateUser("---", tree, true), "---");
}

TEST(TranslateAction, Examples)
{
    const TreeLevel tree = testtree::Sample();
    struct Case {
        const char* field;
        const char* shown;
    } cases[] = {
        {"ACTF /ROT/r1", "Router/Hauptrouter - Entwurf in Produktivversion \xFC" "bernommen "},
        {"PUTF \\ROT\\A\\p1", "Router/Abteilung A/Drucker eins - Entwurfsversion angelegt und \xC4nderungen vorgenommen "},
        {"MARK /ROT/r1 1234S", "Router/Hauptrouter - L\xF6schmarkierung gesetzt"},
        {"MARK /ROT/r1 1234R", "Router/Hauptrouter - L\xF6schmarkierung zur\xFC" "ckgesetzt"},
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
        EXPECT_EQ(TranslateAction(c.field, tree, false), c.shown) << c.field;
    EXPECT_EQ(TranslateAction("ACTF /ROT/r1", tree, true), "ACTF /ROT/r1");
}

TEST(TranslatePath, PositionBehindTheTranslatedPart)
{
    const TreeLevel tree = testtree::Sample();
    std::string out;
    EXPECT_EQ(TranslatePath(tree, "ROT/r1 rest", out), 6u);
    EXPECT_EQ(out, "Router/Hauptrouter");
    out.clear();
    EXPECT_EQ(TranslatePath(tree, "SRV/x", out), 3u); // another kind ends without text
    EXPECT_EQ(out, "");
    out.clear();
    EXPECT_FALSE(TranslatePath(tree, "/ROT", out)); // an empty first component
    // The caller's path stays as it was.
    const std::string path = "BAK/s1";
    out.clear();
    EXPECT_EQ(TranslatePath(tree, path, out), 6u);
    EXPECT_EQ(path, "BAK/s1");
}

} // namespace
} // namespace audit
