/*
 * Menus are trees of shared MenuNode objects, and an HMENU is simply a node's address. A registry
 * of weak pointers turns a handle back into a node only while something still owns that node. A
 * CMenu owns its top node through node_. A sub-menu node is owned by the items that point at it,
 * and GetSubMenu hands out a non-owning wrapper CMenu that the node keeps. Templates are filled in
 * recursively, and item queries go through Find. Tracking builds a QMenu whose actions carry
 * command ids, runs it through the installed tracker or the Qt one, then returns the id or posts
 * WM_COMMAND.
 */
#include "platform/ui/controls/menu_p.h"

#include "platform/ui/core/qtbridge.h"
#include "platform/ui/resources/resload_p.h"

#include <QAction>
#include <QMenu>

#include <map>

namespace tsl::ui {

namespace detail {

// MakeItem leaves id at 0 for popups and separators. A sub-menu item keeps its node alive through
// popup.
struct MenuItem {
    UINT id = 0;
    UINT flags = 0; // MF_ bits
    std::string text;
    std::shared_ptr<MenuNode> popup;
};

// popup is false only for the top node that LoadMenuIndirect builds from a template.
struct MenuNode : std::enable_shared_from_this<MenuNode> {
    std::vector<MenuItem> items;
    bool popup = true;
    std::unique_ptr<CMenu> wrapper; // the object GetSubMenu hands out
    ~MenuNode();
    // The wrapper is made once and then reused, so repeated GetSubMenu calls for one sub-menu
    // return the same CMenu. Its wrapper_ flag keeps its destructor and DestroyMenu from releasing
    // anything, and it has no node_ of its own.
    CMenu* Wrapper()
    {
        if (!wrapper) {
            wrapper = std::make_unique<CMenu>();
            wrapper->wrapper_ = true;
            wrapper->m_hMenu = reinterpret_cast<HMENU>(this);
        }
        return wrapper.get();
    }
};

} // namespace detail

namespace {

using detail::MenuItem;
using detail::MenuNode;

// Live menus by handle (GUI thread).
std::map<MenuNode*, std::weak_ptr<MenuNode>>& Live()
{
    static std::map<MenuNode*, std::weak_ptr<MenuNode>> live;
    return live;
}

std::shared_ptr<MenuNode> NewNode(bool popup)
{
    auto node = std::make_shared<MenuNode>();
    node->popup = popup;
    // The map holds weak pointers, so registration never keeps a node alive; ~MenuNode removes the
    // entry.
    Live()[node.get()] = node;
    return node;
}

// An unknown handle, or one whose node is gone, yields null.
std::shared_ptr<MenuNode> NodeOf(HMENU h)
{
    auto it = Live().find(reinterpret_cast<MenuNode*>(h));
    return it == Live().end() ? nullptr : it->second.lock();
}

std::string Narrow(const std::wstring& w)
{
    return QString::fromStdWString(w).toStdString();
}

// Template switches become MF_ bits. Each popup gets a fresh registered node, filled recursively,
// so the tree is built depth-first in item order.
void Fill(MenuNode& node, const std::vector<MenuItemTemplate>& items)
{
    for (const MenuItemTemplate& t : items) {
        MenuItem item;
        item.id = t.id;
        item.text = Narrow(t.text);
        if (t.separator)
            item.flags |= MF_SEPARATOR;
        if (t.grayed)
            item.flags |= MF_GRAYED;
        if (t.checked)
            item.flags |= MF_CHECKED;
        if (t.rightJustify)
            item.flags |= MF_HELP;
        if (t.popup) {
            item.flags |= MF_POPUP;
            item.popup = NewNode(true);
            Fill(*item.popup, t.children);
        }
        node.items.push_back(std::move(item));
    }
}

// The item named by `item` and `flags`: by position in `node`, or by command anywhere below.
MenuItem* Find(MenuNode* node, UINT item, UINT flags)
{
    if (!node)
        return nullptr;
    // By position counts only this node's own items. By command searches nested menus depth-first
    // and returns the first match, skipping separators and popup items.
    if (flags & MF_BYPOSITION)
        return item < node->items.size() ? &node->items[item] : nullptr;
    for (MenuItem& i : node->items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item)
            return &i;
        if (i.popup)
            if (MenuItem* found = Find(i.popup.get(), item, flags))
                return found;
    }
    return nullptr;
}

// flags are masked to kind and state bits. With MF_POPUP the handle must name a live node, or this
// returns false and nothing is inserted; the item then shares ownership of that sub-menu.
bool MakeItem(MenuItem& out, UINT flags, UINT_PTR idOrPopup, const char* text)
{
    out = MenuItem{};
    out.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_HELP | MF_MENUBREAK |
                         MF_MENUBARBREAK);
    out.text = text ? text : "";
    if (flags & MF_POPUP) {
        out.popup = NodeOf(reinterpret_cast<HMENU>(idOrPopup));
        return out.popup != nullptr;
    }
    // Separators get id 0, which is what GetMenuItemID reports for them.
    out.id = (flags & MF_SEPARATOR) ? 0 : UINT(idOrPopup);
    return true;
}

void AddItems(QMenu* menu, const MenuNode& node)
{
    for (const MenuItem& item : node.items) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        const QString text = QString::fromStdString(item.text);
        if (item.popup) {
            QMenu* sub = menu->addMenu(text);
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            AddItems(sub, *item.popup);
            continue;
        }
        QAction* a = menu->addAction(text);
        // The id is stored as uint so that ActionCommandId can read it back with toUInt.
        a->setData(QVariant::fromValue(uint(item.id)));
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}

// exec blocks until the user picks an action or dismisses the menu. A dismissal gives a null
// action and so returns 0, and unique_ptr deletes the QMenu afterwards.
class QtMenuTracker : public MenuTracker {
public:
    UINT Track(CMenu& menu, UINT, POINT screen, CWnd* owner) override
    {
        QWidget* parent = WidgetOf(owner);
        std::unique_ptr<QMenu> m(detail::BuildQMenu(menu, parent));
        QAction* chosen = m->exec(QPoint(screen.x, screen.y));
        return detail::ActionCommandId(chosen);
    }
};

MenuTracker* g_tracker = nullptr;

} // namespace

detail::MenuNode::~MenuNode()
{
    // After this, NodeOf no longer resolves the node's handle.
    Live().erase(this);
    if (wrapper)
        wrapper->m_hMenu = nullptr;
}

UINT detail::ActionCommandId(const QAction* action)
{
    if (!action)
        return 0;
    // An action without uint data, such as one from elsewhere, yields 0.
    bool ok = false;
    const uint id = action->data().toUInt(&ok);
    return ok ? UINT(id) : 0;
}

MenuTracker* SetMenuTracker(MenuTracker* tracker)
{
    MenuTracker* old = g_tracker;
    g_tracker = tracker;
    return old;
}

CMenu::CMenu() = default;

CMenu::~CMenu()
{
    // Only an owning CMenu releases its node; a wrapper never does.
    if (!wrapper_)
        DestroyMenu();
}

void CMenu::Adopt(std::shared_ptr<MenuNode> node)
{
    // Any node held before is released first.
    DestroyMenu();
    node_ = std::move(node);
    m_hMenu = reinterpret_cast<HMENU>(node_.get());
}

BOOL CMenu::CreatePopupMenu()
{
    // This refuses when a menu is already held, so call DestroyMenu before building a new one.
    if (wrapper_ || m_hMenu)
        return FALSE;
    Adopt(NewNode(true));
    return TRUE;
}

BOOL CMenu::LoadMenuIndirect(const MenuTemplate& menu)
{
    if (wrapper_ || m_hMenu)
        return FALSE;
    auto node = NewNode(false);
    Fill(*node, menu.items);
    Adopt(std::move(node));
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT id, HINSTANCE module)
{
    const auto menu = tsl::ui::LoadMenu(module, MAKEINTRESOURCE(id));
    // An unknown resource returns FALSE and leaves the object unchanged.
    return menu ? LoadMenuIndirect(*menu) : FALSE;
}

BOOL CMenu::DestroyMenu()
{
    if (wrapper_ || !node_)
        return FALSE;
    // This drops only this object's reference, so sub-menus still shared by other menus' items
    // stay alive.
    node_.reset();
    m_hMenu = nullptr;
    return TRUE;
}

static MenuNode* Self(const CMenu& m)
{
    return reinterpret_cast<MenuNode*>(m.m_hMenu);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, const char* text)
{
    MenuNode* node = Self(*this);
    MenuItem item;
    // MF_BYPOSITION is stripped first so that it is not stored in the item's flags.
    if (!node || !NodeOf(m_hMenu) || !MakeItem(item, flags & ~MF_BYPOSITION, idOrPopup, text))
        return FALSE;
    std::size_t at = node->items.size();
    if (flags & MF_BYPOSITION) {
        // A position past the end appends. By command, the new item goes before the first
        // non-popup item with that id, and no match appends. Example: items 10 and 20, inserting
        // 30 at command 20, gives 10, 30, 20.
        at = std::min<std::size_t>(position, node->items.size());
    } else {
        for (std::size_t i = 0; i < node->items.size(); ++i)
            if (node->items[i].id == position && !(node->items[i].flags & MF_POPUP)) {
                at = i;
                break;
            }
    }
    node->items.insert(node->items.begin() + std::ptrdiff_t(at), std::move(item));
    return TRUE;
}

int CMenu::GetMenuItemCount() const
{
    MenuNode* node = Self(*this);
    return node ? int(node->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int pos) const
{
    MenuNode* node = Self(*this);
    if (!node || pos < 0 || std::size_t(pos) >= node->items.size())
        return UINT(-1);
    const MenuItem& item = node->items[std::size_t(pos)];
    // A popup gives UINT(-1) and a separator gives its id, which is 0.
    return item.popup ? UINT(-1) : item.id;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    const MenuItem* i = Find(Self(*this), item, flags);
    if (!i)
        return UINT(-1);
    UINT state = i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_HELP);
    if (i->popup)
        state |= UINT(i->popup->items.size() & 0xFF) << 8;
    return state;
}

int CMenu::GetMenuString(UINT item, std::string& text, UINT flags) const
{
    const MenuItem* i = Find(Self(*this), item, flags);
    // A missing item gives an empty string and a return value of 0.
    text = i ? i->text : std::string();
    return int(text.size());
}

CMenu* CMenu::GetSubMenu(int pos) const
{
    MenuNode* node = Self(*this);
    if (!node || pos < 0 || std::size_t(pos) >= node->items.size() || !node->items[std::size_t(pos)].popup)
        return nullptr;
    return node->items[std::size_t(pos)].popup->Wrapper();
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable)
{
    // enable is both the lookup mode (MF_BYPOSITION) and the new state. Only the grayed and
    // disabled bits are written, so a check mark is untouched.
    MenuItem* i = Find(Self(*this), item, enable);
    if (!i)
        return UINT(-1);
    const UINT old = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

QMenu* detail::BuildQMenu(const CMenu& menu, QWidget* parent)
{
    // The caller receives the QMenu. A CMenu with no handle gives an empty menu.
    auto* qmenu = new QMenu(parent);
    if (MenuNode* node = Self(menu))
        AddItems(qmenu, *node);
    return qmenu;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT)
{
    if (!Self(*this))
        return FALSE;
    static QtMenuTracker real;
    MenuTracker* tracker = g_tracker ? g_tracker : &real;
    const UINT id = tracker->Track(*this, flags, POINT{x, y}, owner);
    // With TPM_RETURNCMD the id is returned directly. Otherwise it is posted with the id in
    // WPARAM's low word, so the owner handles it after this call returns.
    if (flags & TPM_RETURNCMD)
        return BOOL(id);
    if (id && owner)
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(WORD(id), 0), 0);
    return id != 0;
}

} // namespace tsl::ui
