// The router object picker window with its own dialog and pictures, set up as the applet
// sets it, against the central-server simulator over loopback: the tree as the user sees it, expanding, OK and Cancel, the preselection, a
// server that cannot be reached and the wait cursor.
#include "tslObjTree/ui/tests/picker_fixture.h"
#include "tslObjTree/res/objtree_res.h"

#include "platform/locale.h"
#include "platform/ui/controls/imagelist_p.h"
#include "platform/ui/automation/screenshot.h"
#include "platform/ui/framework/waitcursor.h"
#include "testing/ports/refusing_port.h"
#include "testing/ui_language.h"

#include <atomic>

namespace {

using namespace tsl;
using namespace tsl::ui;
using namespace pickertest;
using objtree::CDlgObjTree;

using AppletPicker = PickerServer;

// The picker's resources compiled into this test as module "objtree" (the applet compiles the
// same files into its own module and adds its icon).
objtree::PickerLook OwnLook()
{
    // Only the fields the applet sets are filled; iconId and errorStringId stay 0, so a failed
    // root listing is reported through errorFormat, and placementSection stays empty, so no
    // placement is kept.
    objtree::PickerLook look;
    look.variant = objtree::Variant::Applet;
    look.module = "objtree";
    look.templateId = IDD_OBJTREE;
    look.bitmapId = IDB_OBJTREE;
    look.treeId = IDC_OBJTREE;
    look.errorFormat = "Server Fehler %d";
    look.errorCaption = "tessaline";
    return look;
}

// One pass per UI language: each case pairs a language with the code given to picker.language,
// which ends every LIST command, and the captions the dialog resource must show in it.
TEST_F(AppletPicker, ShowsTheServerOpenWithItsSortedChildren)
{
    struct Case {
        LANGID lang;
        const char* code;
        const char* caption;
        const char* ok;
        const char* cancel;
    } cases[] = {{1031, "de", "Router Auswahl", "OK", "Abbruch"}, {2057, "en", "Select router", "&OK", "&Cancel"}};
    for (const Case& c : cases) {
        tsltest::ScopedUiLanguage language(c.lang);
        // The server and its command log live for the whole test, so the count taken here lets the
        // erase below keep only this pass's commands.
        const std::size_t sent = server->Commands().size();
        CDlgObjTree picker(OwnLook());
        Aim(picker);
        picker.language = c.code;
        std::string caption, ok, cancel;
        std::vector<std::string> root, children;
        std::string selected;
        bool okEnabled = true;
        int pictures = 0, cornerAlpha = -1, drawn = 0;
        // The hook runs inside DoModal after OnInitDialog, so everything read here is the window
        // as first shown; nothing here ends the dialog, so Run closes it with Cancel.
        Run(picker, [&](CDlgObjTree& d) {
            caption = d.GetWindowText();
            ok = d.GetDlgItemText(IDOK);
            cancel = d.GetDlgItemText(IDCANCEL);
            CTreeCtrl& tree = *d.Tree();
            root = Children(tree, TVI_ROOT);
            children = Children(tree, tree.GetRootItem());
            selected = tree.GetItemText(tree.GetSelectedItem());
            okEnabled = OkEnabled(d);
            if (CImageList* list = tree.GetImageList(TVSIL_NORMAL)) {
                pictures = list->GetImageCount();
                // Pixel (0, 0) of the server picture is strip background, which must come out
                // fully transparent.
                cornerAlpha = ui::detail::ImageOf(*list, objtree::kServerImage).pixelColor(0, 0).alpha();
                // Every non-transparent pixel of the unknown-type picture is counted; a count
                // above 0 shows slot 7 holds a drawn image and not an empty one.
                const QImage other = ui::detail::ImageOf(*list, objtree::kOtherImage);
                for (int y = 0; y < other.height(); ++y)
                    for (int x = 0; x < other.width(); ++x)
                        drawn += other.pixelColor(x, y).alpha() > 0 ? 1 : 0;
            }
            SaveScreenshot(&d, std::string("objtree-applet-") + c.code);
        });
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(cancel, c.cancel);
        // A listing line is "type id text": "C Empty aaa leer" is a container with id Empty shown
        // as "aaa leer". Children are ordered by text ignoring case (aaa leer, Alpha, Beta,
        // Fremd), not by id or listing order.
        EXPECT_EQ(root, std::vector<std::string>{"Zentrale 4 bold open +"});
        // Sorted by text ignoring case; containers bold with an expander; an unknown type
        // letter gets a picture of its own.
        EXPECT_EQ(children, (std::vector<std::string>{"aaa leer 5 bold +", "Alpha 5 bold +", "Beta 6", "Fremd 7"}));
        std::vector<std::string> commands = server->Commands();
        commands.erase(commands.begin(), commands.begin() + long(sent));
        EXPECT_EQ(commands,
                  (std::vector<std::string>{std::string("LIST / ") + c.code, std::string("LIST /ROT/ ") + c.code}));
        // Nothing was configured: the tree took the focus and with it its first item.
        EXPECT_EQ(selected, "Zentrale");
        // The first item is the server, and selecting it leaves OK disabled.
        EXPECT_FALSE(okEnabled);
        // The strip of eight pictures, its magenta transparent.
        EXPECT_EQ(pictures, 8);
        EXPECT_EQ(cornerAlpha, 0);
        EXPECT_GT(drawn, 0);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(AppletPicker, ExpandingListsOnceAndOkFollowsTheSelection)
{
    CDlgObjTree picker(OwnLook());
    Aim(picker);
    std::vector<std::string> alpha, afterSecondOpen, empty;
    std::vector<bool> okStates;
    std::size_t sentAfterFirstOpen = 0, sentAfterSecondOpen = 0, sentAfterSelect = 0;
    const INT_PTR rc = Run(picker, [&](CDlgObjTree& d) {
        CTreeCtrl& tree = *d.Tree();
        // Alpha is a container that has not been listed yet, so opening it is what asks the
        // server.
        HTREEITEM a = ChildNamed(tree, tree.GetRootItem(), "Alpha");
        ASSERT_NE(a, nullptr);
        UserExpand(tree, a);
        alpha = Children(tree, a);
        // The last command sent by now must be Alpha's listing.
        sentAfterFirstOpen = server->Commands().size();
        // Closing and reopening must reuse the children already shown; the command count must not
        // grow.
        UserExpand(tree, a, false);
        UserExpand(tree, a);
        afterSecondOpen = Children(tree, a);
        sentAfterSecondOpen = server->Commands().size();

        // The four OK states expected: container false, object true, empty container false,
        // unknown type false.
        tree.SelectItem(a);
        okStates.push_back(OkEnabled(d));
        tree.SelectItem(ChildNamed(tree, a, "Router Eins"));
        okStates.push_back(OkEnabled(d));
        // Selecting a container that was never opened lists it.
        HTREEITEM e = ChildNamed(tree, tree.GetRootItem(), "aaa leer");
        tree.SelectItem(e);
        okStates.push_back(OkEnabled(d));
        sentAfterSelect = server->Commands().size();
        empty = Children(tree, e);
        tree.SelectItem(ChildNamed(tree, tree.GetRootItem(), "Fremd"));
        okStates.push_back(OkEnabled(d));
        tree.SelectItem(ChildNamed(tree, a, "Router Eins"));
        // OnOK ends the dialog with IDOK, so Run does not add its Cancel; the paths are joined
        // from ids ("A/R1.XML") and from texts ("Alpha/Router Eins").
        d.OnOK();
    });
    EXPECT_EQ(rc, IDOK);
    // Aardvark comes first although R2.XML follows R1.XML in the listing: the order is by text.
    EXPECT_EQ(alpha, (std::vector<std::string>{"Aardvark 6", "Router Eins 6"}));
    EXPECT_EQ(afterSecondOpen, alpha);
    EXPECT_EQ(server->Commands().at(sentAfterFirstOpen - 1), "LIST /ROT/A de");
    EXPECT_EQ(sentAfterSecondOpen, sentAfterFirstOpen); // a listed container is not asked again
    EXPECT_EQ(okStates, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(server->Commands().at(sentAfterSelect - 1), "LIST /ROT/Empty de");
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(picker.idPath, "A/R1.XML");
    EXPECT_EQ(picker.displayPath, "Alpha/Router Eins");
}

TEST_F(AppletPicker, OkAndCancelResults)
{
    struct Case {
        const char* select; // below the root, "" for nothing
        bool ok;
        INT_PTR result;
        const char* id;
        const char* display;
    } cases[] = {
        {"Beta", true, IDOK, "B.XML", "Beta"},
        {"Beta", false, IDCANCEL, "OLD.XML", "Alt"},
        {"", true, IDOK, "OLD.XML", "Alt"}, // no object chosen: the caller's paths come back
    };
    for (const Case& c : cases) {
        CDlgObjTree picker(OwnLook());
        Aim(picker);
        // These stand for the configured object; case three shows they come back unchanged when OK
        // is pressed with no object chosen.
        picker.idPath = "OLD.XML";
        picker.displayPath = "Alt";
        const INT_PTR rc = Run(picker, [&](CDlgObjTree& d) {
            CTreeCtrl& tree = *d.Tree();
            if (*c.select)
                tree.SelectItem(ChildNamed(tree, tree.GetRootItem(), c.select));
            // OnOK is called directly, not through the button, so it runs even while the button is
            // disabled.
            c.ok ? d.OnOK() : d.OnCancel();
        });
        EXPECT_EQ(rc, c.result) << c.select;
        EXPECT_EQ(picker.idPath, c.id) << c.select;
        EXPECT_EQ(picker.displayPath, c.display) << c.select;
    }
}

TEST_F(AppletPicker, PreselectionIsSelectedAndScrolledIntoView)
{
    // Sixty objects, R100 to R159, make Alpha's list long enough that R158 is out of view unless
    // the picker scrolls to it.
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "O R" + std::to_string(100 + i) + ".XML Router " + std::to_string(100 + i) + "\n";
    // Replaces the Alpha listing written in SetUp.
    List("ROT/A", many);
    CDlgObjTree picker(OwnLook());
    Aim(picker);
    // The preselection is an id path below the server: container id, then object id.
    picker.idPath = "A/R158.XML";
    picker.displayPath = "Alpha/Router 158";
    std::string selected;
    bool alphaOpen = false, visible = false, ok = false;
    const INT_PTR rc = Run(picker, [&](CDlgObjTree& d) {
        CTreeCtrl& tree = *d.Tree();
        HTREEITEM item = tree.GetSelectedItem();
        ASSERT_NE(item, nullptr);
        selected = tree.GetItemText(item);
        alphaOpen = tree.GetItemState(tree.GetParentItem(item), TVIS_EXPANDED) != 0;
        QTreeWidget* w = ui::detail::TreeWidgetOf(tree);
        // Visible means the item's rectangle lies wholly inside the tree's viewport.
        visible = w->viewport()->rect().contains(w->visualItemRect(ui::detail::TreeItemOf(tree, item)));
        ok = OkEnabled(d);
        SaveScreenshot(&d, "objtree-applet-preselected");
        d.OnOK();
    });
    EXPECT_EQ(selected, "Router 158");
    EXPECT_TRUE(alphaOpen);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(picker.idPath, "A/R158.XML");
    EXPECT_EQ(picker.displayPath, "Alpha/Router 158");
    // Only the containers on the path were asked for.
    EXPECT_EQ(server->Commands(), (std::vector<std::string>{"LIST / de", "LIST /ROT/ de", "LIST /ROT/A de"}));
}

TEST_F(AppletPicker, UnreachableServerShowsItsErrorAndAnEmptyTree)
{
    tsltest::RefusingPort refusing;
    // The code the access client gives for this server.
    const int expected = ZEL::CtslAccess("127.0.0.1", refusing.port()).SendCommand("LIST / de\r\n");
    ASSERT_NE(expected, 0);
    CDlgObjTree picker(OwnLook());
    Aim(picker);
    picker.port = refusing.port();
    // Starts at 99 so that a hook that never ran cannot pass as an empty tree.
    UINT count = 99;
    const INT_PTR rc = Run(picker, [&](CDlgObjTree& d) {
        count = d.Tree()->GetCount();
        d.OnCancel();
    });
    // IDCANCEL here comes from the hook's OnCancel, so the modal loop was reached after the error
    // box.
    EXPECT_EQ(rc, IDCANCEL); // the dialog stayed open
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Server Fehler " + std::to_string(expected));
    EXPECT_EQ(boxes[0].caption, "tessaline");
    // The mask keeps only the icon bits of the box type.
    EXPECT_EQ(boxes[0].type & 0xF0u, UINT(MB_ICONEXCLAMATION));
}

TEST_F(AppletPicker, WaitCursorShowsWhileTheServerIsAsked)
{
    // The default LIST handler is kept and wrapped, so the answers stay the same while each
    // request records whether a wait cursor was up at that moment.
    auto list = tslsim::DefaultHandlers().at("LIST");
    std::atomic<int> asked{0}, waiting{0};
    server->SetHandler("LIST", [&](tslsim::CSession& s) {
        ++asked;
        if (WaitCursorCount() > 0)
            ++waiting;
        list(s);
    });
    CDlgObjTree picker(OwnLook());
    Aim(picker);
    int during = -1;
    Run(picker, [&](CDlgObjTree& d) {
        // Read inside the running dialog: the wait cursor of the initial listings must be gone by
        // then.
        during = WaitCursorCount();
        UserExpand(*d.Tree(), ChildNamed(*d.Tree(), d.Tree()->GetRootItem(), "Alpha"));
    });
    // Root, server's children, then Alpha on expand; each asked under the wait cursor, none left
    // afterwards.
    EXPECT_EQ(asked.load(), 3); // the root, its children, Alpha
    EXPECT_EQ(waiting.load(), 3);
    EXPECT_EQ(during, 0);
    EXPECT_EQ(WaitCursorCount(), 0);
}

} // namespace
