/*
 * Shows ObjTreeCore's tree in a dialog and turns tree-control notifications into core calls.
 * OnInitDialog builds the core from the dialog's public fields, lists the root with the caller's
 * id path, and then mirrors every node through Show, which stores the node in the item's lParam
 * and the item in Node::ui. When a selection or an expansion lists a container, ShowChildren
 * inserts only the nodes that have no item yet. OnOK copies the core's results back into idPath
 * and displayPath.
 */
#include "tslObjTree/ui/CDlgObjTree.h"

#include "platform/format.h"
#include "platform/ui/resources/resload.h"
#include "platform/ui/framework/waitcursor.h"

#include <cctype>

namespace objtree {

using namespace tsl::ui;

namespace {

int ImageOf(char type)
{
    // Upper-casing lets listed (lower-case) and unlisted containers share an image.
    switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'S': return kServerImage;
    case 'C': return kContainerImage;
    case 'O': return kObjectImage;
    default: return kOtherImage;
    }
}

} // namespace

CDlgObjTree::CDlgObjTree(PickerLook look, CWnd* parent) : CDialog(look.templateId, parent), look_(std::move(look))
{
    // Dialog resources are loaded from the module named in the look.
    m_hInstance = GetResourceModule(look_.module.c_str());
    access = ZEL::AccessOptions::For(look_.variant == Variant::Admin ? ZEL::AccessVariant::Admin
                                                                     : ZEL::AccessVariant::Applet);
    AddNotify(TVN_SELCHANGED, look_.treeId, [this](NMHDR* hdr, LRESULT*) { OnSelChanged(hdr); });
    AddNotify(TVN_ITEMEXPANDING, look_.treeId, [this](NMHDR* hdr, LRESULT* result) { OnExpanding(hdr, result); });
    AddNotify(TVN_DELETEITEM, look_.treeId, [this](NMHDR* hdr, LRESULT*) { OnDeleteItem(hdr); });
}

CDlgObjTree::~CDlgObjTree()
{
    // The items point at the core's nodes: they go first.
    if (GetSafeHwnd())
        DestroyWindow();
}

HTREEITEM CDlgObjTree::ItemOf(const Node* node) const
{
    return node ? static_cast<HTREEITEM>(node->ui) : nullptr;
}

Node* CDlgObjTree::NodeOf(HTREEITEM item) const
{
    return tree_ && item ? reinterpret_cast<Node*>(tree_->GetItemData(item)) : nullptr;
}

BOOL CDlgObjTree::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HICON icon = LoadIconHandle(m_hInstance, MAKEINTRESOURCE(look_.iconId))) {
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
    }
    // Every later use checks tree_, which stays null when the control is missing or is not a tree
    // control.
    tree_ = dynamic_cast<CTreeCtrl*>(GetDlgItem(int(look_.treeId)));
    // Pictures are 16 pixels wide, with magenta as the transparent colour.
    if (tree_ && images_.Create(look_.bitmapId, 16, 0, RGB(255, 0, 255), m_hInstance))
        tree_->SetImageList(&images_, TVSIL_NORMAL);
    if (look_.variant == Variant::Admin) {
        layout_.Attach(this);
        layout_.AddAnchor(look_.treeId, TOP_LEFT, BOTTOM_RIGHT);
        layout_.AddAnchor(IDOK, BOTTOM_RIGHT);
        layout_.AddAnchor(IDCANCEL, BOTTOM_RIGHT);
        if (!look_.placementSection.empty())
            layout_.EnableSaveRestore(look_.placementSection.c_str(), "Placement", profile);
    }

    // The core is built only here, so host, port, language, access and the paths must be set
    // before the dialog is created.
    Options options;
    options.host = host;
    options.port = port;
    options.language = language;
    options.variant = look_.variant;
    options.access = access;
    core_ = std::make_unique<ObjTreeCore>(options);
    // Seeding with the caller's paths means OK without a new object selection hands them back
    // unchanged.
    core_->SetResults(idPath, displayPath);
    core_->onChildrenMarkRemoved = [this](Node* node) {
        // Setting cChildren to 0 removes the expander of a container whose listing was refused.
        if (HTREEITEM item = ItemOf(node); item && tree_) {
            TVITEM tv;
            tv.mask = TVIF_CHILDREN;
            tv.hItem = item;
            tv.cChildren = 0;
            tree_->SetItem(&tv);
        }
    };

    int rc = 0;
    {
        CWaitCursor wait;
        // ListRoot blocks on the network, hence the wait cursor around it.
        rc = core_->ListRoot(idPath);
    }
    if (rc) {
        ShowError(rc);
    } else if (tree_ && core_->root()) {
        Show(core_->root(), nullptr);
        // Each ancestor is expanded before the item is selected; SelectItem then sends
        // TVN_SELCHANGED, so OnSelChanged stores the results and enables OK.
        if (Node* found = core_->found(); found && ItemOf(found)) {
            for (Node* up = found->parent; up; up = up->parent)
                tree_->Expand(ItemOf(up), TVE_EXPAND);
            tree_->SelectItem(ItemOf(found));
            tree_->EnsureVisible(ItemOf(found));
        }
    }
    if (tree_)
        GotoDlgCtrl(tree_);
    return FALSE; // the focus is set
}

void CDlgObjTree::ShowError(int rc)
{
    std::string text =
        look_.errorStringId ? LoadStringNarrow(m_hInstance, look_.errorStringId) : tsl::Format(look_.errorFormat, rc);
    if (look_.errorCaption.empty())
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    else
        tsl::ui::MessageBox(GetSafeHwnd(), text, look_.errorCaption, MB_ICONEXCLAMATION);
}

void CDlgObjTree::Show(Node* node, HTREEITEM parentItem)
{
    TVINSERTSTRUCT insert;
    insert.hParent = parentItem ? parentItem : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    TVITEM& tv = insert.item;
    // The mask covers every field set below, so one insert sets the text, image, node, bold state
    // and expander.
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
    tv.pszText = node->text.c_str();
    tv.iImage = tv.iSelectedImage = ImageOf(node->type);
    tv.lParam = reinterpret_cast<LPARAM>(node);
    tv.stateMask = TVIS_BOLD;
    tv.state = node->IsContainer() ? TVIS_BOLD : 0;
    tv.cChildren = node->childrenMark ? 1 : 0;
    HTREEITEM item = tree_->InsertItem(&insert);
    // If the insert fails, the node keeps a null ui and its subtree is not shown.
    if (!item)
        return;
    node->ui = item;
    for (const auto& child : node->children)
        Show(child.get(), item);
    // Only the root has no parent, so only the server item is opened here.
    if (!node->parent) // the server is shown open
        tree_->Expand(item, TVE_EXPAND);
}

void CDlgObjTree::ShowChildren(Node* node)
{
    HTREEITEM item = ItemOf(node);
    if (!item)
        return;
    // Children that already have an item are skipped, so repeated calls insert no duplicates.
    for (const auto& child : node->children)
        if (!child->ui)
            Show(child.get(), item);
}

void CDlgObjTree::OnSelChanged(NMHDR* hdr)
{
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    Node* node = NodeOf(nm->itemNew.hItem);
    bool ok = false;
    if (node) {
        // ShowChildren runs only when this selection is what listed the container.
        const bool wasListed = node->Listed();
        CWaitCursor wait;
        ok = core_->Select(node);
        if (!wasListed && node->Listed())
            ShowChildren(node);
    }
    if (CWnd* button = GetDlgItem(IDOK))
        button->EnableWindow(ok ? TRUE : FALSE);
}

void CDlgObjTree::OnExpanding(NMHDR* hdr, LRESULT* result)
{
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    // Only unlisted containers trigger a listing; *result = 0 lets every expansion go ahead.
    if (Node* node = NodeOf(nm->itemNew.hItem); node && !node->Listed() && node->IsContainer()) {
        CWaitCursor wait;
        core_->Expanding(node);
        ShowChildren(node);
    }
    *result = 0;
}

void CDlgObjTree::OnDeleteItem(NMHDR* hdr)
{
    // The nodes belong to the core; the item only forgets its node.
    auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
    // lParam is the node pointer that Show stored when it inserted the item.
    if (auto* node = reinterpret_cast<Node*>(nm->itemOld.lParam))
        node->ui = nullptr;
}

void CDlgObjTree::OnOK()
{
    // Without a core (no init), the fields keep the caller's values.
    if (core_) {
        idPath = core_->IdPathResult();
        displayPath = core_->DisplayPathResult();
    }
    CDialog::OnOK();
}

} // namespace objtree
