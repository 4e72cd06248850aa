/*
 * The list view and the tree view create their controls on a parent window and register with the
 * document, and the tree also registers with the list. Both unregister in their destructors. Each
 * row's and item's data holds a pointer to a model object, and containers and devices store their
 * tree-item handle back, so lookups work both ways. Selecting a tree item makes the list show a
 * container's devices or a device's jobs. The document then calls the list's IDocListView methods
 * to remove, insert and update job rows in place. Commands and context menus pass the selection,
 * or the object under the cursor kept as the context object, to the document and the window-free
 * rules.
 */
#include "tslRouterAdmin/ui/AdminViews.h"

#include "tslRouterAdmin/core/AdminIds.h"
#include "tslRouterAdmin/core/WaitCursor.h"
#include "tslRouterAdmin/ui/AdminDialogs.h"

#include <algorithm>

namespace admin {

using namespace tsl;
using namespace tsl::ui;
using namespace router;

namespace {

// Locker ids for CollectDeviceRows, one for each of the two callers of ShowDeviceRows.
constexpr int kLockShowContainer = 6;
constexpr int kLockShowDevices = 7;

COLORREF ToRef(const admin::Rgb& c)
{
    return RGB(c.r, c.g, c.b);
}

CtslObject* ObjectOfData(DWORD_PTR data)
{
    // Row and item data are written with the reverse cast from a CtslObject pointer; data 0 gives
    // null.
    return reinterpret_cast<CtslObject*>(data);
}

// Whether the handle names an item of the tree now (a device may keep the handle of an item
// that is gone).
bool IsItem(const CTreeCtrl& tree, HTREEITEM item)
{
    // Only the handle is given, so GetItem fails for a handle that is no longer in the tree. A
    // null handle is rejected before the control is asked.
    TVITEM tv;
    tv.mask = TVIF_HANDLE;
    tv.hItem = item;
    return item && tree.GetItem(&tv);
}

} // namespace

// ---------------------------------------------------------------- list

CtslListView::CtslListView(CWnd& parent, CtslDoc& doc, IProfile& profile) : doc_(doc), profile_(profile)
{
    const RECT r{0, 0, 200, 200};
    list_.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_AUTOARRANGE | LVS_NOSORTHEADER, r, &parent, 0xE901);
    list_.SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    list_.SetImageList(&ListImages(32), LVSIL_NORMAL);
    list_.SetImageList(&ListImages(16), LVSIL_SMALL);
    // Text colour comes from the row's object when there is one; the background depends only on
    // the row index.
    list_.SetItemColorCallback([](int row, int, DWORD_PTR data) {
        ListItemColors c;
        if (const CtslObject* o = ObjectOfData(data))
            c.text = ToRef(admin::ListTextColour(*o));
        c.back = ToRef(admin::ListRowBackground(row));
        return c;
    });
    list_.SetNotifySink([this](NMHDR& hdr) -> LRESULT {
        // Drags start only on a job list, while the document is idle and a handler is set. Every
        // notification is answered with 0.
        if (hdr.code == LVN_BEGINDRAG && listType_ == admin::kListJobs && !doc_.IsBusy() && onBeginDrag) {
            const int row = reinterpret_cast<NMLISTVIEW&>(hdr).iItem;
            list_.EnsureVisible(row, false);
            onBeginDrag(row);
        }
        return 0;
    });
    doc_.SetListView(this);
}

CtslListView::~CtslListView()
{
    doc_.SetListView(nullptr);
}

void CtslListView::SetListType(int type)
{
    // A switch to the same type keeps rows and columns. Otherwise the old type's column layout is
    // saved under its prefix before the columns are removed; the initial type 0 saves nothing.
    if (type == listType_)
        return;
    list_.DeleteAllItems();
    if (listType_ == admin::kListJobs)
        SaveColumnLayout("Job");
    else if (listType_ == admin::kListDevices)
        SaveColumnLayout("Prt");
    listType_ = type;
    while (list_.GetColumnCount() > 0)
        list_.DeleteColumn(0);
    // The list type is also the string id of its headings. Only text followed by a comma makes a
    // column, so "Name,State," gives two columns and "Name,State" gives only Name.
    const std::string headings = LoadText(unsigned(type));
    std::size_t pos = 0;
    for (int col = 0;; ++col) {
        const auto comma = headings.find(',', pos);
        if (comma == std::string::npos)
            break;
        const std::string h = headings.substr(pos, comma - pos);
        // The heading's width and 15 pixels; the rows never widen a column.
        list_.InsertColumn(col, h.c_str(), LVCFMT_LEFT, list_.GetStringWidth(h.c_str()) + 15);
        pos = comma + 1;
    }
    // Every type other than the job list loads the "Prt" layout.
    LoadColumnLayout(type == admin::kListJobs ? "Job" : "Prt");
}

void CtslListView::LoadColumnLayout(const char* prefix)
{
    const int count = list_.GetColumnCount();
    const ColumnLayout l = admin::LoadColumnLayout(profile_, prefix, std::size_t(count));
    // The order is applied only when one was stored, and only the stored widths are set, which may
    // be fewer than the columns.
    if (l.order)
        list_.SetColumnOrderArray(count, l.order->data());
    for (std::size_t i = 0; i < l.widths.size(); ++i)
        list_.SetColumnWidth(int(i), l.widths[i]);
}

void CtslListView::SaveColumnLayout(const char* prefix)
{
    const int count = list_.GetColumnCount();
    std::vector<int> order(static_cast<std::size_t>(count));
    std::vector<int> widths;
    // With no columns the order array is not read, and empty vectors are saved.
    if (count > 0)
        list_.GetColumnOrderArray(order.data(), count);
    for (int i = 0; i < count; ++i)
        widths.push_back(list_.GetColumnWidth(i));
    admin::SaveColumnLayout(profile_, prefix, order, widths);
}

void CtslListView::SaveCurrentColumnLayout()
{
    if (listType_ == admin::kListJobs)
        SaveColumnLayout("Job");
    else if (listType_ == admin::kListDevices)
        SaveColumnLayout("Prt");
}

void CtslListView::ShowDeviceRows(CtslItem* container, int lockerId)
{
    // Without a connected database, the rows and the current object stay as they were.
    if (!db_ || !db_->IsConnected())
        return;
    // Set before the rows are collected, so RefreshDevices later refills this container even when
    // this fill is skipped.
    current_ = container;
    SetListType(admin::kListDevices);
    // SetListType clears rows only on a change of type, so a refill of the device list clears them
    // here.
    list_.DeleteAllItems();
    const auto rows = CollectDeviceRows(*db_, container, lockerId, Language());
    if (!rows)
        return; // the model lock ran out: this fill is skipped
    int i = 0;
    for (const DeviceRow& r : *rows) {
        list_.InsertItem(i, ServerText(r.name).c_str(), r.image);
        // Stored through CtslObject, so RowObject reads device rows and job rows the same way.
        list_.SetItemData(i, reinterpret_cast<DWORD_PTR>(static_cast<CtslObject*>(r.device)));
        list_.SetItemText(i, 1, r.state.c_str());
        list_.SetItemText(i, 2, r.jobs.c_str());
        ++i;
    }
    list_.Invalidate();
}

void CtslListView::ShowDevices(CtslContainer* container)
{
    ShowDeviceRows(container, kLockShowDevices);
}

void CtslListView::ShowContainer(CtslContainer& container)
{
    ShowDeviceRows(&container, kLockShowContainer);
}

void CtslListView::AddJobRow(int row, CtslJob& job, bool recordRow)
{
    // Only the full fill in ShowJobs records the row; rows inserted by InsertJobRow leave listRow
    // unchanged.
    if (recordRow)
        job.listRow = row;
    const auto cells = JobRowCells(job, Language());
    // Router text is recoded from cp1252 and server text from cp1250; program text is shown as it
    // is.
    const auto shown = [](const admin::JobCell& cell) {
        switch (cell.source) {
        case admin::TextSource::Program: break;
        case admin::TextSource::Router: return RouterText(cell.text);
        case admin::TextSource::Server: return ServerText(cell.text);
        }
        return cell.text;
    };
    // Column 0 takes cell 0 with image 2, so the cells must hold at least one entry.
    list_.InsertItem(row, shown(cells[0]).c_str(), 2);
    list_.SetItemData(row, reinterpret_cast<DWORD_PTR>(static_cast<CtslObject*>(&job)));
    for (int c = 1; c < int(cells.size()); ++c)
        list_.SetItemText(row, c, shown(cells[std::size_t(c)]).c_str());
}

void CtslListView::ShowJobs(CtslDevice& device)
{
    // The wait cursor lasts for the whole fill, and redraw stays off until the last row is in.
    CPersistentWaitCursor wait;
    SetListType(admin::kListJobs);
    list_.SetRedraw(false);
    std::vector<const CtslJob*> jobs;
    for (std::size_t i = 0; i < device.JobCount(); ++i)
        jobs.push_back(device.JobAt(i));
    std::vector<const CtslObject*> rows;
    for (int r = 0; r < list_.GetItemCount(); ++r)
        rows.push_back(RowObject(r));
    // PlanJobFill is given whether the same device is shown again, the rows now shown and the
    // device's jobs. It decides whether the list is cleared and from which job rows are appended;
    // rows before appendFrom are kept.
    const admin::JobFillPlan plan = admin::PlanJobFill(current_ == &device, rows, jobs);
    if (plan.clearAll)
        list_.DeleteAllItems();
    for (std::size_t i = plan.appendFrom; i < jobs.size(); ++i)
        AddJobRow(int(i), *device.JobAt(i), true);
    current_ = &device;
    list_.SetRedraw(true);
}

int CtslListView::RowOf(const CtslObject* object) const
{
    // Linear search by object pointer; -1 when the object has no row.
    for (int r = 0; r < list_.GetItemCount(); ++r)
        if (RowObject(r) == object)
            return r;
    return -1;
}

CtslObject* CtslListView::RowObject(int row) const
{
    return ObjectOfData(list_.GetItemData(row));
}

int CtslListView::RemoveJobRow(CtslDevice& device, CtslJob& job)
{
    // Acts only while this device's jobs are shown. Otherwise it returns -1, just as when the job
    // has no row.
    if (&device != current_ || listType_ != admin::kListJobs)
        return -1;
    CPersistentWaitCursor wait;
    const int row = RowOf(&job);
    if (row >= 0)
        list_.DeleteItem(row);
    return row;
}

void CtslListView::InsertJobRow(CtslDevice& device, IRouterViews::Place place, CtslJob* anchor, CtslJob& job)
{
    if (&device != current_ || listType_ != admin::kListJobs)
        return;
    CPersistentWaitCursor wait;
    // By default the job goes to the end, and also when Before finds no row for the anchor.
    int row = list_.GetItemCount();
    if (place == IRouterViews::Place::Top)
        row = 0;
    else if (place == IRouterViews::Place::Before) {
        // The rows follow the queue, so the anchor's row is where the job now stands in the
        // model; only rows that went their own way are searched.
        const long k = device.IndexOf(&job);
        // Example: rows A,B,C, and J is inserted before B, so the model holds A,J,B,C and k is 1.
        // Row 1 holds B, so J is inserted at row 1 without a search.
        const int at = k >= 0 && k < row && RowObject(int(k)) == anchor ? int(k) : RowOf(anchor);
        if (at >= 0)
            row = at;
    }
    // Inserted rows do not record listRow.
    AddJobRow(row, job, false);
}

void CtslListView::UpdateJobState(CtslDevice& device, CtslJob& job)
{
    if (&device != current_ || listType_ != admin::kListJobs)
        return;
    const int row = RowOf(&job);
    // Only column 0, the state text, is rewritten, in the language read at this call.
    if (row >= 0)
        list_.SetItemText(row, 0, job.GetStateText(Language()).c_str());
}

void CtslListView::RefreshDevices(CtslObject&)
{
    // Refreshes only while a container's devices, or all devices (current_ null), are shown. A job
    // list is left alone.
    if (!current_ || current_->type == kTypeContainer)
        ShowDeviceRows(static_cast<CtslItem*>(current_), kLockShowDevices);
}

void CtslListView::ForgetJob(CtslJob& job)
{
    // Only the context pointer is reset; the job's row is left to RemoveJobRow.
    if (context_ == &job)
        context_ = nullptr;
}

std::vector<const CtslObject*> CtslListView::SelectedObjects() const
{
    std::vector<const CtslObject*> out;
    for (int r : list_.GetSelectedItems())
        out.push_back(RowObject(r));
    return out;
}

bool CtslListView::OnCommand(int command)
{
    if (command == admin::kCmdJobProperties) {
        // The job properties of the context menu's object; nothing in the program sends it,
        // and the dialog's template is missing, so it does not open.
        if (!context_)
            return false;
        CJobPrefsDlg dialog;
        dialog.jobName = context_->name;
        return dialog.DoModal() == IDOK;
    }
    // Every command below needs a database and an idle document.
    if (!db_ || doc_.IsBusy())
        return false;
    switch (command) {
    case admin::kCmdJobHold:
    case admin::kCmdJobContinue:
    case admin::kCmdJobSave:
    case admin::kCmdJobDelete:
    case admin::kCmdJobTop:
    case admin::kCmdJobEnd: {
        // The object in row 0 is passed as well when it is a job; on a device list it is null.
        const CtslObject* first = list_.GetItemCount() ? RowObject(0) : nullptr;
        const CtslJob* firstJob = first && first->type == kTypeJob ? static_cast<const CtslJob*>(first) : nullptr;
        return doc_.RunJobCommand(command, SelectedObjects(), firstJob);
    }
    case admin::kCmdDeviceHoldMenu:
    case admin::kCmdDeviceReleaseMenu:
    case admin::kCmdDeviceHoldKey:
    case admin::kCmdDeviceReleaseKey: return doc_.RunListDeviceCommand(command, SelectedObjects());
    case admin::kCmdSelectAll:
        // Select all on an empty list counts as not handled.
        if (list_.GetItemCount() == 0)
            return false;
        list_.SelectAll();
        return true;
    case admin::kCmdEnter: {
        // Enter on a device list selects the first selected device in the tree. The tree's
        // selection change then fills the list with that device's jobs.
        if (listType_ != admin::kListDevices || !tree_)
            return false;
        const auto selected = SelectedObjects();
        if (selected.empty() || !selected.front())
            return false;
        tree_->SelectDevice(*static_cast<const CtslDevice*>(selected.front()));
        return true;
    }
    default: return false;
    }
}

admin::MenuChoice CtslListView::ContextMenuAt(POINT client)
{
    const int count = list_.GetItemCount();
    // An empty MenuChoice means no menu: no database, a busy document, an empty list or a point
    // off any item.
    if (!db_ || doc_.IsBusy() || count == 0)
        return {};
    UINT flags = 0;
    const int row = list_.HitTest(client, &flags);
    if (row < 0 || !(flags & LVHT_ONITEM))
        return {};
    // The object under the point becomes the context object even when its row is not selected. It
    // stays set for the command that follows.
    context_ = RowObject(row);
    if (!context_)
        return {};
    const auto selected = list_.GetSelectedItems();
    // Example: 5 rows with rows 3 and 4 selected gives first false and last true. This relies on
    // GetSelectedItems being in row order.
    const bool first = !selected.empty() && selected.front() == 0;
    const bool last = !selected.empty() && selected.back() == count - 1;
    return admin::ListContextMenu(context_, SelectedObjects(), first, last);
}

// ---------------------------------------------------------------- tree

CtslTreeView::CtslTreeView(CWnd& parent, CtslDoc& doc, CtslListView& list) : doc_(doc), list_(list)
{
    const RECT r{0, 0, 200, 200};
    tree_.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_INFOTIP |
                     TVS_FULLROWSELECT,
                 r, &parent, 0xE900);
    tree_.SetImageList(&TreeImages(), TVSIL_NORMAL);
    // CLR_DEFAULT when the rules give no colour for the item's object.
    tree_.SetItemColorCallback([](HTREEITEM, DWORD_PTR data) -> COLORREF {
        const auto c = admin::TreeTextColour(ObjectOfData(data));
        return c ? ToRef(*c) : CLR_DEFAULT;
    });
    tree_.SetNotifySink([this](NMHDR& hdr) -> LRESULT {
        if (hdr.code == TVN_SELCHANGED)
            OnSelectionChanged();
        return 0;
    });
    // The tree registers with both the document and the list, and its destructor undoes both.
    doc_.SetTreeView(this);
    list_.SetTreeView(this);
}

CtslTreeView::~CtslTreeView()
{
    doc_.SetTreeView(nullptr);
    list_.SetTreeView(nullptr);
}

CtslObject* CtslTreeView::ObjectOf(HTREEITEM item) const
{
    // A stale handle gives null, so no data of a deleted item is read.
    return IsItem(tree_, item) ? ObjectOfData(tree_.GetItemData(item)) : nullptr;
}

HTREEITEM CtslTreeView::ItemOf(const CtslObject* object) const
{
    // Only containers, printers and gateways hold a handle; other objects and null give none. A
    // handle from an earlier fill fails IsItem and gives null too.
    std::uintptr_t h = 0;
    if (object && object->type == kTypeContainer)
        h = static_cast<const CtslContainer*>(object)->treeItem;
    else if (object && (object->type == kTypePrinter || object->type == kTypeGateway))
        h = static_cast<const CtslDevice*>(object)->treeItem;
    const auto item = reinterpret_cast<HTREEITEM>(h);
    return IsItem(tree_, item) ? item : nullptr;
}

namespace {

int CompareTreeObjects(LPARAM a, LPARAM b, LPARAM)
{
    const auto* x = reinterpret_cast<const CtslObject*>(a);
    const auto* y = reinterpret_cast<const CtslObject*>(b);
    // Built from the one less-than rule: -1, 1, or 0 when neither object is less.
    if (admin::TreeItemLess(*x, *y))
        return -1;
    return admin::TreeItemLess(*y, *x) ? 1 : 0;
}

} // namespace

void CtslTreeView::AddTreeItems(HTREEITEM parent, const std::vector<const CtslObject*>& objects)
{
    for (const CtslObject* o : objects) {
        // Jobs and any other object types get no item.
        if (o->type != kTypeContainer && o->type != kTypePrinter && o->type != kTypeGateway)
            continue;
        const int image = admin::GetImageIndex(*o);
        HTREEITEM item = tree_.InsertItem(ServerText(o->displayName).c_str(), image, image, parent);
        tree_.SetItemData(item, reinterpret_cast<DWORD_PTR>(o));
        // Const is cast away only to write the new item's handle back into the model object.
        auto* mutableObject = const_cast<CtslObject*>(o);
        if (o->type == kTypeContainer) {
            static_cast<CtslContainer*>(mutableObject)->treeItem = reinterpret_cast<std::uintptr_t>(item);
            const auto& item_ = static_cast<const CtslItem&>(*o);
            std::vector<const CtslObject*> children;
            for (const auto& c : item_.Children())
                children.push_back(c.get());
            // Containers recurse into their children, so each level is inserted and sorted in its
            // own call.
            if (!children.empty())
                AddTreeItems(item, children);
        } else {
            static_cast<CtslDevice*>(mutableObject)->treeItem = reinterpret_cast<std::uintptr_t>(item);
        }
    }
    // The parent's children are sorted once, after all of them are inserted.
    TVSORTCB sort;
    sort.hParent = parent;
    sort.lpfnCompare = CompareTreeObjects;
    tree_.SortChildrenCB(&sort);
}

void CtslTreeView::FillTree()
{
    // filling_ stops OnSelectionChanged from refilling the list while items are deleted and
    // inserted. The context object is dropped because its item is about to go.
    filling_ = true;
    context_ = nullptr;
    tree_.DeleteAllItems();
    if (!db_ || !db_->IsConnected())
        return; // stays filling: selections are ignored until the next fill
    // No item data is set for the root, so ObjectOf gives null for it.
    HTREEITEM root = tree_.InsertItem(ServerText(db_->GetRouterName()).c_str(), 0, 0);
    std::vector<const CtslObject*> top;
    for (const auto& c : db_->Containers())
        top.push_back(c.get());
    AddTreeItems(root, top);
    tree_.Expand(root, TVE_EXPAND);
    // Selected while filling_ is still set, so this selection does not change the list.
    tree_.SelectItem(root);
    filling_ = false;
}

void CtslTreeView::OnSelectionChanged()
{
    if (filling_)
        return;
    HTREEITEM item = tree_.GetSelectedItem();
    if (!item)
        return;
    int image = -1, selected = -1;
    // The item's image picks what the list shows. Image 0 without an object is the root and shows
    // all devices; images 0, 1 and 3 show a container's devices; images 2 and 4 with an object
    // show a device's jobs.
    tree_.GetItemImage(item, image, selected);
    list_.Control().SetRedraw(false);
    CtslObject* o = ObjectOf(item);
    if (image == 0 && !o)
        list_.ShowDevices(nullptr);
    else if (image == 0 || image == 1 || image == 3)
        list_.ShowContainer(*static_cast<CtslContainer*>(o));
    else if ((image == 2 || image == 4) && o)
        list_.ShowJobs(*static_cast<CtslDevice*>(o));
    list_.Control().SetRedraw(true);
}

void CtslTreeView::SelectDevice(const CtslDevice& device)
{
    if (HTREEITEM item = ItemOf(&device))
        tree_.SelectItem(item);
}

bool CtslTreeView::OnCommand(int command)
{
    switch (command) {
    case admin::kCmdDeviceHoldKey:
    case admin::kCmdDeviceReleaseKey:
        // The key commands act on the selected item; an empty tree counts as not handled.
        if (tree_.GetCount() == 0)
            return false;
        return doc_.RunTreeDeviceCommand(command, ObjectOf(tree_.GetSelectedItem()));
    case admin::kCmdDeviceHoldMenu:
    case admin::kCmdDeviceReleaseMenu:
    case admin::kCmdHoldAllPrinters:
    case admin::kCmdReleaseAllPrinters:
    case admin::kCmdHoldAllGateways:
    case admin::kCmdReleaseAllGateways: {
        // Menu commands use the object saved by ContextMenuAt and clear it, so one menu leads to
        // at most one command.
        const CtslObject* o = context_;
        context_ = nullptr;
        return o && doc_.RunTreeDeviceCommand(command, o);
    }
    default: return false;
    }
}

admin::MenuChoice CtslTreeView::ContextMenuAt(POINT client)
{
    if (tree_.GetCount() == 0)
        return {};
    UINT flags = 0;
    HTREEITEM item = tree_.HitTest(client, &flags);
    if (!item || !(flags & TVHT_ONITEM))
        return {};
    // Read and cleared by OnCommand when a menu command follows.
    context_ = ObjectOf(item);
    if (!context_)
        return {};
    return admin::TreeContextMenu(context_);
}

} // namespace admin
