/*
 * Tests the listing of items as protocol lines. ParseListRequest turns a language and option
 * letters into a ListRequest. ListItemLines walks a CItemList, skips the items the request does
 * not show, and hands each shown item one line made of status, type letter, fsname and name in the
 * requested language. Every line but the last is marked "200-" and the last is marked "200 ", so a
 * line's marker depends on whether another shown item follows.
 */
#include "tslCommon/ItemListing.h"

#include "xml_helpers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZEL;

using xmltest::Thrown;

namespace {

// Builds an item with one wide name for each given language.
CItemInfo Named(const std::string& fsname, const std::string& cls,
                std::initializer_list<std::pair<const char*, const wchar_t*>> names)
{
    CItemInfo item(fsname, cls);
    for (const auto& [lang, text] : names)
        item.SetNameW(lang, text);
    return item;
}

std::vector<std::string> Lines(CItemList& list, const ListRequest& request)
{
    std::vector<std::string> lines;
    ListItemLines(list, request, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

} // namespace

// A two-letter language is kept, while a three-letter one falls back to de; with no language, the
// third argument is taken. The option letters X and D set deleted and development.
TEST(ItemListing, RequestArguments)
{
    EXPECT_EQ(ParseListRequest("en", "").language, "en");
    EXPECT_EQ(ParseListRequest("eng", "").language, "de");
    EXPECT_EQ(ParseListRequest("", "", "fr").language, "fr");
    const ListRequest r = ParseListRequest("en", "XqD");
    EXPECT_TRUE(r.development);
    EXPECT_TRUE(r.deleted);
    EXPECT_EQ(ItemTypeLetter("ROT"), 'C');
    EXPECT_EQ(ItemTypeLetter("srv"), 'S');
}

// The default request lists neither fil nor nil items, nor a service that is not in production,
// nor deleted items. An item without any names gets an empty name, and a name falls back to de
// when the language has none.
TEST(ItemListing, FiltersLettersAndLookAhead)
{
    CItemList list;
    list.AddItem(Named("ROT", "ROT", {{"de", L"Router"}, {"en", L"Routers"}}));
    list.AddItem(Named("f.xml", "fil", {{"de", L"Datei"}}));
    list.AddItem(Named("z", "nil", {}));
    list.AddItem(Named("o.xml", "obj", {{"de", L"Objekt M\u00fcnchen"}}));
    CItemInfo live = Named("live.xml", "srv", {{"de", L"Live"}, {"en", L"Live EN"}});
    live.SetProduction(true);
    list.AddItem(live);
    list.AddItem(Named("test.xml", "srv", {{"it", L"Prova"}, {"de", L"Test"}}));
    CItemInfo gone = Named("gone.xml", "obj", {{"de", L"Weg"}});
    gone.SetDeleted(true);
    list.AddItem(gone);
    list.AddItem(CItemInfo("noname.xml", "obj"));

    EXPECT_EQ(Lines(list, ParseListRequest("de", "")),
              (std::vector<std::string>{"200-C ROT Router", "200-S live.xml Live", "200-O noname.xml ",
                                        "200 O o.xml Objekt M\xfcnchen"}));
    // D lists the service in development instead of the one in production.
    EXPECT_EQ(Lines(list, ParseListRequest("en", "D")),
              (std::vector<std::string>{"200-C ROT Routers", "200-S test.xml Test", "200-O noname.xml ",
                                        "200 O o.xml Objekt M\xfcnchen"}));
    // X lists the deleted items only.
    EXPECT_EQ(Lines(list, ParseListRequest("it", "X")), (std::vector<std::string>{"200 O gone.xml Weg"}));
}

// With nothing to list, no line is written and the count is 0, though the walk callback still sees
// every item.
TEST(ItemListing, NothingAndMissingNames)
{
    CItemList onlyFiles;
    onlyFiles.AddItem(Named("f.xml", "fil", {{"de", L"Datei"}}));
    onlyFiles.AddItem(Named("z", "nil", {}));
    size_t walked = 0;
    EXPECT_EQ(ListItemLines(
                  onlyFiles, {}, [](const std::string&) { ADD_FAILURE(); }, [&](const CItemInfo&) { ++walked; }),
              0u);
    EXPECT_EQ(walked, 2u);

    CItemList list;
    list.AddItem(Named("a.xml", "obj", {{"de", L"A"}}));
    list.AddItem(Named("b.xml", "obj", {{"de", L"B"}}));
    list.AddItem(Named("c.xml", "obj", {{"it", L"C"}}));
    std::vector<std::string> lines;
    // c.xml has only an it name, and fr finds none of the fallbacks, so its line throws.
    CTSLError e = Thrown(
        [&] { ListItemLines(list, ParseListRequest("fr", ""), [&](const std::string& l) { lines.push_back(l); }); });
    EXPECT_EQ(e.Text(), "missing name text in 'fr'");
    // The lines before the failing item are out, still marked as continued.
    EXPECT_EQ(lines, (std::vector<std::string>{"200-O a.xml A", "200-O b.xml B"}));
}
