// What the picker window tests of the applet and the administrator share: a central-server
// simulator over a small object tree, and the tree control read back as text.
#pragma once
#include "tslObjTree/ui/CDlgObjTree.h"

#include "peers/tslServerSim/ServerSim.h"
#include "platform/locale.h"
#include "platform/ui/controls/treectrl_p.h"
#include "testing/seam.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pickertest {

class PickerServer : public ::testing::Test {
protected:
    tsltest::TempDir folder;
    std::unique_ptr<tslsim::CServerSim> server;
    std::vector<tsl::ui::MessageBoxRequest> boxes;
    tsltest::SeamGuard<tsl::ui::ModalHook> modalSeam{tsl::ui::SetModalHook};
    tsltest::SeamGuard<tsl::ui::MessageBoxResponder> boxSeam{tsl::ui::SetMessageBoxResponder};

    void SetUp() override
    {
        tsl::ui::SetMessageBoxResponder([this](const tsl::ui::MessageBoxRequest& r) {
            boxes.push_back(r);
            return tsl::ui::IDOK;
        });
        List("", "S tslServer Zentrale\n");
        List("ROT", "C A Alpha\nO B.XML Beta\nC Empty aaa leer\nX Q.DAT Fremd\n");
        List("ROT/A", "O R1.XML Router Eins\nO R2.XML Aardvark\n");
        List("ROT/Empty", "");
        Start();
    }
    void TearDown() override
    {
        if (server)
            server->Stop();
    }
    // Runs the picker with `act` inside it (then Cancel unless `act` ended it); its answer.
    tsl::ui::INT_PTR Run(objtree::CDlgObjTree& picker, std::function<void(objtree::CDlgObjTree&)> act)
    {
        tsl::ui::SetModalHook([&picker, act](tsl::ui::CDialog& d) {
            ASSERT_EQ(&d, &picker);
            act(picker);
            if (d.GetModalResult() < 0)
                d.EndDialog(tsl::ui::IDCANCEL);
        });
        return picker.DoModal();
    }
    void List(const std::string& path, const std::string& lines)
    {
        auto dir = folder.path() / path;
        std::filesystem::create_directories(dir);
        tsltest::WriteFile(dir / "$$list.txt", lines);
    }
    void Start()
    {
        if (server)
            server->Stop();
        tslsim::SimOptions o;
        o.root = folder.path();
        o.commandIdleMs = 20; // the applet's listing commands carry no line end
        server = std::make_unique<tslsim::CServerSim>(o);
        ASSERT_EQ(server->Start(), 0u);
    }
    // The picker set up for this server, with short waits.
    void Aim(objtree::CDlgObjTree& picker)
    {
        picker.host = "127.0.0.1";
        picker.port = server->Port();
        picker.access.firstWaitMs = 5000;
    }
};

// "text image bold expanded children" of one item.
inline std::string Describe(tsl::ui::CTreeCtrl& tree, tsl::ui::HTREEITEM item)
{
    using namespace tsl::ui;
    int image = -1, selected = -1;
    tree.GetItemImage(item, image, selected);
    const UINT state = tree.GetItemState(item, TVIS_BOLD | TVIS_EXPANDED);
    std::string out = tree.GetItemText(item) + " " + std::to_string(image);
    if (selected != image)
        out += "/" + std::to_string(selected);
    if (state & TVIS_BOLD)
        out += " bold";
    if (state & TVIS_EXPANDED)
        out += " open";
    if (tree.ItemHasChildren(item))
        out += " +";
    return out;
}

inline std::vector<std::string> Children(tsl::ui::CTreeCtrl& tree, tsl::ui::HTREEITEM parent)
{
    std::vector<std::string> out;
    for (auto c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        out.push_back(Describe(tree, c));
    return out;
}

inline tsl::ui::HTREEITEM ChildNamed(tsl::ui::CTreeCtrl& tree, tsl::ui::HTREEITEM parent, const std::string& text)
{
    for (auto c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        if (tree.GetItemText(c) == text)
            return c;
    return nullptr;
}

// Opens an item as a click on its button does.
inline void UserExpand(tsl::ui::CTreeCtrl& tree, tsl::ui::HTREEITEM item, bool open = true)
{
    if (auto* it = tsl::ui::detail::TreeItemOf(tree, item))
        open ? tsl::ui::detail::TreeWidgetOf(tree)->expandItem(it)
             : tsl::ui::detail::TreeWidgetOf(tree)->collapseItem(it);
}

inline bool OkEnabled(tsl::ui::CDialog& d)
{
    tsl::ui::CWnd* ok = d.GetDlgItem(tsl::ui::IDOK);
    return ok && ok->IsWindowEnabled();
}

} // namespace pickertest
