// The router object picker window: a modal dialog over the central server's object tree
// (objtree::ObjTreeCore does the listing and the paths). The applet and the administrator
// run the same class; they differ in resources, in the message of a failed root listing and
// in the administrator's resizable window whose placement is kept in the profile.
#pragma once
#include "tslObjTree/core/ObjTreeCore.h"

#include "platform/ui/framework/dialog.h"
#include "platform/ui/controls/imagelist.h"
#include "platform/ui/framework/resizable.h"
#include "platform/ui/controls/treectrl.h"

#include <memory>
#include <string>

namespace objtree {

// What a program gives its picker: where its resources are and how it reports a failed
// root listing.
struct PickerLook {
    Variant variant = Variant::Applet;
    std::string module; // resource module name (GetResourceModule)
    tsl::ui::UINT templateId = 0;
    tsl::ui::UINT iconId = 0;
    tsl::ui::UINT bitmapId = 0; // strip of 16-pixel images on magenta: 4 server, 5 container, 6 object
    tsl::ui::UINT treeId = 0;
    // The message of a failed root listing: a format with one %d (the error code), or, when
    // errorStringId is not 0, that string of the module.
    std::string errorFormat;
    tsl::ui::UINT errorStringId = 0;
    // Message box caption; empty: the application's name.
    std::string errorCaption;
    // Placement kept under this profile section (resizable windows only; empty: none).
    std::string placementSection;
};

// Image indices of the strip.
inline constexpr int kServerImage = 4;
inline constexpr int kContainerImage = 5;
inline constexpr int kObjectImage = 6;
inline constexpr int kOtherImage = 7; // an item of a type letter the picker does not know

class CDlgObjTree : public tsl::ui::CDialog {
public:
    explicit CDlgObjTree(PickerLook look, tsl::ui::CWnd* parent = nullptr);
    ~CDlgObjTree() override;

    // Set by the caller before DoModal.
    std::string host;
    std::uint16_t port = 0;
    std::string language = "de";
    ZEL::AccessOptions access; // the variant's client; tests shorten its waits
    // Profile for the placement; null: the application's.
    tsl::ui::AppProfile* profile = nullptr;
    // In: the configured object; out (after IDOK): the chosen one.
    std::string idPath;
    std::string displayPath;

    tsl::ui::BOOL OnInitDialog() override;
    void OnOK() override;

    // For tests and callers that look inside.
    ObjTreeCore* Core() const { return core_.get(); }
    tsl::ui::CTreeCtrl* Tree() const { return tree_; }
    tsl::ui::CResizableLayout& Layout() { return layout_; }
    const PickerLook& Look() const { return look_; }
    // The tree item of a node, null when the node is not shown.
    tsl::ui::HTREEITEM ItemOf(const Node* node) const;
    Node* NodeOf(tsl::ui::HTREEITEM item) const;

private:
    // Shows `node` below `parentItem` (the root for null) with every known child.
    void Show(Node* node, tsl::ui::HTREEITEM parentItem);
    // Shows the children of a node that were listed since it was shown.
    void ShowChildren(Node* node);
    void ShowError(int rc);
    void OnSelChanged(tsl::ui::NMHDR* hdr);
    void OnExpanding(tsl::ui::NMHDR* hdr, tsl::ui::LRESULT* result);
    void OnDeleteItem(tsl::ui::NMHDR* hdr);

    PickerLook look_;
    std::unique_ptr<ObjTreeCore> core_;
    tsl::ui::CImageList images_;
    tsl::ui::CTreeCtrl* tree_ = nullptr;
    tsl::ui::CResizableLayout layout_;
};

} // namespace objtree
