// The list control's Qt side, private to the layer and its tests: the model, the delegate,
// the view, and the calls that reach them from a control.
#pragma once
#include "platform/ui/controls/listctrl.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>
#include <vector>

namespace tsl::ui {

// Windows' virtual-key code of a Qt key (0 for keys without one).
WORD VirtualKeyFromQt(int qtKey);

namespace detail {

// Rows and columns of a report list.
class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int DropHighlightRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int InsertColumn(int pos, const QString& heading, int format);
    bool DeleteColumn(int pos);
    int InsertRow(int pos, const QString& text, int image);
    bool DeleteRow(int row);
    void DeleteAllRows();
    bool SetText(int row, int column, const QString& text);
    QString Text(int row, int column) const;
    bool SetImage(int row, int image);
    int Image(int row) const;
    bool SetItemData(int row, DWORD_PTR data);
    DWORD_PTR ItemData(int row) const;
    bool SetDropHighlight(int row, bool on);
    bool DropHighlight(int row) const;

    void SetColorCallback(ListColorCallback cb);
    void SetIconSource(std::function<QIcon(int)> icons);
    void RefreshAll();

private:
    struct Row {
        std::vector<QString> texts;
        int image = -1;
        DWORD_PTR data = 0;
        bool dropHighlight = false;
    };
    struct Column {
        QString heading;
        int format = LVCFMT_LEFT;
    };
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    ListColorCallback colors_;
    std::function<QIcon(int)> icons_;
};

// Draws a drop-highlighted row as selected, the way the platform shows a drop target.
class ListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The option an item is drawn with (for hit tests that measure its parts).
    void InitOption(QStyleOptionViewItem* option, const QModelIndex& index) const { initStyleOption(option, index); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The view: mouse and key handling that turns into the control's notifications.
class ListView : public QTreeView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

    struct Events {
        std::function<void(int row, QPoint client)> beginDrag;
        std::function<bool(int row, int subItem, QPoint client)> rightClick; // true: handled
        std::function<void(QPoint screen)> contextMenu;                      // (-1,-1): keyboard
        std::function<void(int row, int subItem, QPoint client)> doubleClick;
        std::function<void(int row, int subItem, QPoint client)> click;
        std::function<void(WORD vk)> keyDown;
    };
    Events events;

    // The control's client point of a viewport point and back.
    QPoint ToClient(QPoint viewportPoint) const;
    QPoint ToViewport(QPoint clientPoint) const;
    int SubItemAt(QPoint viewportPoint) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    bool armed_ = false;          // left press on a selected row: a move may start a drag
    bool deferredSelect_ = false; // the press kept a multiple selection until release
    int pressRow_ = -1;
    QPoint pressPos_;
};

} // namespace detail

namespace detail {

struct ListCtrlPrivate {
    QPointer<ListView> view;
    QPointer<ListModel> model; // a child of the view, gone with it

    static ListCtrlPrivate& Of(const CListCtrl& list) { return *list.d_; }
};

// The control's view and model; null before Create and after the window is gone.
inline ListView* ListViewOf(const CListCtrl& list)
{
    return ListCtrlPrivate::Of(list).view;
}
inline ListModel* ListModelOf(const CListCtrl& list)
{
    return ListCtrlPrivate::Of(list).model;
}

// Any index -> icon function as the source of the LVSIL_SMALL pictures, instead of an image
// list.
void SetListIconSource(CListCtrl& list, int which, std::function<QIcon(int)> icons);

} // namespace detail

} // namespace tsl::ui
