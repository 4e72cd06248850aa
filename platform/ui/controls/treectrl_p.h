// The tree control's Qt side, private to the layer and its tests: the items, the widget,
// and the calls that reach them from a control.
#pragma once
#include "platform/ui/controls/treectrl.h"

#include <QIcon>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <unordered_set>

namespace tsl::ui {

namespace detail {

class TreeWidget;

class TreeItem : public QTreeWidgetItem {
public:
    TreeItem() : QTreeWidgetItem(UserType) {}
    bool operator<(const QTreeWidgetItem& other) const override;
    QVariant data(int column, int role) const override;

    DWORD_PTR itemData = 0;
    int image = -1;
    int selectedImage = -1;
    bool dropHighlight = false;
    bool expandedOnce = false;
    bool bold = false; // the bold state bit, whatever font the item shows
};

class TreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit TreeWidget(QWidget* parent = nullptr);

    struct Events {
        std::function<bool(QTreeWidgetItem*)> expanding; // true: refused
        std::function<void(QTreeWidgetItem*)> expanded;
        std::function<void(QTreeWidgetItem* from, QTreeWidgetItem* to, UINT action)> selChanged;
        std::function<bool(QPoint client)> rightClick; // true: handled
        std::function<void(QPoint screen)> contextMenu;
        std::function<void(WORD vk)> keyDown;
        std::function<void(QTreeWidgetItem*, QPoint client)> beginDrag;
    };
    Events events;

    // Parts of an item in viewport coordinates.
    QRect IconRect(QTreeWidgetItem* item) const;
    QRect LabelRect(QTreeWidgetItem* item) const;
    QRect RowRect(QTreeWidgetItem* item) const;

    std::function<QIcon(int)> icons;
    TreeColorCallback colors;
    // An item's own font (an invalid variant: the control's font, bold with its state).
    std::function<QVariant(const TreeItem&)> fonts;
    // An item is going away.
    std::function<void(HTREEITEM)> forgetting;
    // Suppresses the notifications of changes the control makes itself.
    int quiet = 0;
    bool programmaticExpand = false;
    UINT nextAction = TVC_UNKNOWN;
    // TVS_HASLINES and TVS_HASBUTTONS: dotted lines and +/- boxes as the platform draws them.
    bool lines = false;
    bool buttons = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void OnExpanded(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before);
    QStyleOptionViewItem OptionFor(QTreeWidgetItem* item) const;
    QTreeWidgetItem* pressItem_ = nullptr;
    QPoint pressPos_;
    bool rightPressed_ = false;
};

} // namespace detail

namespace detail {

struct TreeCtrlPrivate {
    QPointer<TreeWidget> tree;
    std::unordered_set<QTreeWidgetItem*> live;

    static TreeCtrlPrivate& Of(const CTreeCtrl& tree) { return *tree.d_; }
    static TreeItem* ItemOf(const CTreeCtrl& tree, HTREEITEM item) { return tree.ItemOf(item); }
};

// The control's widget; null before Create and after the window is gone.
inline TreeWidget* TreeWidgetOf(const CTreeCtrl& tree)
{
    return TreeCtrlPrivate::Of(tree).tree;
}
// The item of a handle, null when the handle names no live item of the control.
inline TreeItem* TreeItemOf(const CTreeCtrl& tree, HTREEITEM item)
{
    return TreeCtrlPrivate::ItemOf(tree, item);
}
inline HTREEITEM TreeHandleOf(QTreeWidgetItem* item)
{
    return reinterpret_cast<HTREEITEM>(item);
}

// Any index -> icon function as the source of the TVSIL_NORMAL pictures, instead of an image
// list.
void SetTreeIconSource(CTreeCtrl& tree, int which, std::function<QIcon(int)> icons);

} // namespace detail

} // namespace tsl::ui
