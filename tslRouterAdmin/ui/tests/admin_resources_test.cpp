// The administrator's key table and menus in German and English, as the resources hold them.
#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterAdmin/res/admin_res.h"

#include "platform/locale.h"
#include "platform/text.h"
#include "platform/ui/resources/resload_p.h"
#include "platform/uibase/resources.h"
#include "testing/ui_language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace tsl;
using namespace tsl::ui;

// "Ctrl+Shift+W" and the like for an entry of the key table.
std::string KeyName(const AccelEntry& e)
{
    // The modifiers are added in the fixed order Ctrl, Shift, Alt. For example FCONTROL|FSHIFT
    // with 'W' gives "Ctrl+Shift+W", the spelling the expected tables use.
    std::string out;
    if (e.fVirt & FCONTROL)
        out += "Ctrl+";
    if (e.fVirt & FSHIFT)
        out += "Shift+";
    if (e.fVirt & FALT)
        out += "Alt+";
    // Only these virtual keys get names. Any other key is written as its code taken as a
    // character, which for letters and digits is the character itself ('A' gives "A").
    static const std::map<WORD, std::string> named{{0x09, "Tab"}, {0x0D, "Enter"}, {0x2E, "Del"}, {0x70, "F1"},
                                                   {0x73, "F4"},  {0x75, "F6"},    {0x79, "F10"}};
    const auto it = named.find(e.key);
    out += it != named.end() ? it->second : std::string(1, char(e.key));
    return out;
}

// Loads the IDR_MAINFRAME key table under the given UI language and maps each key name to its
// command. A missing table fails the test and yields an empty map. A key name that appears twice
// keeps its last command.
std::map<std::string, int> Keys(LANGID language)
{
    tsltest::ScopedUiLanguage uiLanguage(language);
    std::map<std::string, int> out;
    const auto table = LoadAccelerators(GetResourceModule("tslRouterAdmin"), MAKEINTRESOURCE(IDR_MAINFRAME));
    EXPECT_TRUE(table.has_value());
    if (table)
        for (const AccelEntry& e : *table)
            out[KeyName(e)] = e.cmd;
    return out;
}

TEST(AdminResources, KeyTablePerLanguage)
{
    // These are the entries both languages share; only the three keys in cases differ.
    const std::map<std::string, int> common{
        {"Alt+O", admin::kCmdConnect},        {"Alt+E", admin::kCmdPreferences},
        {"Alt+F4", admin::kCmdExit},          {"F1", admin::kCmdHelp},
        {"Shift+F1", admin::kCmdContextHelp}, {"F6", admin::kCmdNextPane},
        {"Shift+F6", admin::kCmdPrevPane},    {"Tab", admin::kCmdOtherView},
        {"Ctrl+A", admin::kCmdSelectAll},     {"Enter", admin::kCmdEnter},
        {"Shift+F10", admin::kCmdNothing},    {"Ctrl+H", admin::kCmdJobHold},
        {"Ctrl+S", admin::kCmdJobSave},       {"Del", admin::kCmdJobDelete},
        {"Ctrl+T", admin::kCmdJobTop},        {"Ctrl+Shift+H", admin::kCmdDeviceHoldKey},
    };
    struct Case {
        LANGID language;
        std::map<std::string, int> own;
    };
    const Case cases[] = {
        {1031,
         {{"Ctrl+W", admin::kCmdJobContinue},
          {"Ctrl+E", admin::kCmdJobEnd},
          {"Ctrl+Shift+W", admin::kCmdDeviceReleaseKey}}},
        {2057,
         {{"Ctrl+R", admin::kCmdJobContinue},
          {"Ctrl+B", admin::kCmdJobEnd},
          {"Ctrl+Shift+R", admin::kCmdDeviceReleaseKey}}},
    };
    for (const auto& c : cases) {
        std::map<std::string, int> expected = common;
        // insert does not overwrite. Each language's own keys are absent from common, so expected
        // is the plain union.
        expected.insert(c.own.begin(), c.own.end());
        // The language id is streamed into the failure message, so a mismatch names the table that
        // failed.
        EXPECT_EQ(Keys(c.language), expected) << c.language;
    }
}

// Lists the first popup's items as "id text", with separators skipped. The result is empty when
// the menu cannot be loaded or has no popup.
std::vector<std::string> MenuTexts(LANGID language, int menu)
{
    tsltest::ScopedUiLanguage uiLanguage(language);
    std::vector<std::string> out;
    const auto m = LoadMenu(GetResourceModule("tslRouterAdmin"), MAKEINTRESOURCE(menu));
    EXPECT_TRUE(m.has_value());
    if (!m)
        return out;
    // The items of the first popup and their ids.
    if (m->items.empty())
        return out;
    for (const auto& item : m->items.front().children)
        if (!item.separator)
            out.push_back(std::to_string(item.id) + " " + WideToNarrow(item.text));
    return out;
}

TEST(AdminResources, JobMenuPerLanguage)
{
    // The command ids match across the languages; only the caption and the key hint after the tab
    // differ.
    EXPECT_EQ(MenuTexts(1031, IDR_MENU_JOB),
              (std::vector<std::string>{"32789 Anhalten\tStrg+H", "32800 Fortsetzen\tStrg+W", "32811 Sichern\tStrg+S",
                                        "32790 L\xC3\xB6schen\tEntf", "32805 An den Anfang verschieben\tStrg+T",
                                        "32806 Ans Ende verschieben\tStrg+E"}));
    EXPECT_EQ(
        MenuTexts(2057, IDR_MENU_JOB),
        (std::vector<std::string>{"32789 Hold\tCtrl+H", "32800 Release\tCtrl+R", "32811 Save\tCtrl+S",
                                  "32790 Delete\tDel", "32805 Move to top\\Ctrl+T", "32806 Move to bottom\tCtrl+B"}));
    // The device menu is checked in German only.
    EXPECT_EQ(MenuTexts(1031, IDR_MENU_DEVICE),
              (std::vector<std::string>{"32817 Anhalten\tUmschalt-Strg+H", "32818 Freigeben\tUmschalt-Strg+W"}));
}

} // namespace
