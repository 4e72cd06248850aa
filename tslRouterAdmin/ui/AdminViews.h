// The administrator's two views over the window layer's list and tree controls: the job or
// printer list and the router tree. What they show and decide comes from the document and
// the window-free rules; these classes only fill the controls and read them back.
#pragma once
#include "tslRouterAdmin/core/AdminDoc.h"
#include "tslRouterAdmin/core/AdminSettings.h"

#include "tslRouterAdmin/ui/AdminRes.h"

#include "platform/ui/controls/listctrl.h"
#include "platform/ui/controls/treectrl.h"

#include <functional>
#include <string>
#include <vector>

namespace admin {

class CtslTreeView;

// A control that tells its view when it gets the focus.
template <class Control>
class FocusTelling final : public Control {
public:
    explicit FocusTelling(const std::function<void()>& told) : told_(told) {}
    void OnSetFocus(tsl::ui::CWnd* old) override
    {
        Control::OnSetFocus(old);
        if (told_)
            told_();
    }

private:
    const std::function<void()>& told_;
};

class CtslListView final : public IDocListView {
public:
    CtslListView(tsl::ui::CWnd& parent, CtslDoc& doc, IProfile& profile);
    ~CtslListView() override;
    CtslListView(const CtslListView&) = delete;
    CtslListView& operator=(const CtslListView&) = delete;

    tsl::ui::CListCtrl& Control() { return list_; }
    void SetTreeView(CtslTreeView* tree) { tree_ = tree; }

    // IDocListView
    void SetDatabase(router::CtslDatabase* db) override { db_ = db; }
    void ShowDevices(router::CtslContainer* container) override;
    int RemoveJobRow(router::CtslDevice& device, router::CtslJob& job) override;
    void InsertJobRow(router::CtslDevice& device, router::IRouterViews::Place place, router::CtslJob* anchor,
                      router::CtslJob& job) override;
    void UpdateJobState(router::CtslDevice& device, router::CtslJob& job) override;
    void RefreshDevices(router::CtslObject& changed) override;
    void ForgetJob(router::CtslJob& job) override;

    void ShowContainer(router::CtslContainer& container);
    void ShowJobs(router::CtslDevice& device);
    void SetListType(int type);
    int ListType() const { return listType_; }
    router::CtslObject* CurrentObject() const { return current_; }
    router::CtslObject* ContextObject() const { return context_; }
    void SaveCurrentColumnLayout();
    // Told when a drag of jobs begins on a row (job list, no batch being sent).
    std::function<void(int row)> onBeginDrag;
    // The control got the focus.
    std::function<void()> onFocus;

    // The objects of the selected rows, in row order.
    std::vector<const router::CtslObject*> SelectedObjects() const;
    router::CtslObject* RowObject(int row) const;
    // A command of the list (job, device, select all).
    bool OnCommand(int command);
    // The context menu for a client point: which menu and which items are grey; the
    // context object is set as the platform does it.
    admin::MenuChoice ContextMenuAt(tsl::ui::POINT client);

private:
    void ShowDeviceRows(router::CtslItem* container, int lockerId);
    void AddJobRow(int row, router::CtslJob& job, bool recordRow);
    int RowOf(const router::CtslObject* object) const;
    void LoadColumnLayout(const char* prefix);
    void SaveColumnLayout(const char* prefix);

    CtslDoc& doc_;
    IProfile& profile_;
    router::CtslDatabase* db_ = nullptr;
    CtslTreeView* tree_ = nullptr;
    FocusTelling<tsl::ui::CListCtrl> list_{onFocus};
    int listType_ = 0;
    router::CtslObject* current_ = nullptr;
    router::CtslObject* context_ = nullptr;
};

class CtslTreeView final : public IDocTreeView {
public:
    CtslTreeView(tsl::ui::CWnd& parent, CtslDoc& doc, CtslListView& list);
    ~CtslTreeView() override;
    CtslTreeView(const CtslTreeView&) = delete;
    CtslTreeView& operator=(const CtslTreeView&) = delete;

    tsl::ui::CTreeCtrl& Control() { return tree_; }
    // The control got the focus.
    std::function<void()> onFocus;

    // IDocTreeView
    void SetDatabase(router::CtslDatabase* db) override { db_ = db; }
    void FillTree() override;
    void Redraw() override { tree_.Invalidate(); }

    // The item of a device, made by the last fill.
    tsl::ui::HTREEITEM ItemOf(const router::CtslObject* object) const;
    router::CtslObject* ObjectOf(tsl::ui::HTREEITEM item) const;
    void SelectDevice(const router::CtslDevice& device);
    bool OnCommand(int command);
    admin::MenuChoice ContextMenuAt(tsl::ui::POINT client);
    router::CtslObject* ContextObject() const { return context_; }

private:
    void AddTreeItems(tsl::ui::HTREEITEM parent, const std::vector<const router::CtslObject*>& objects);
    void OnSelectionChanged();

    CtslDoc& doc_;
    CtslListView& list_;
    router::CtslDatabase* db_ = nullptr;
    FocusTelling<tsl::ui::CTreeCtrl> tree_{onFocus};
    bool filling_ = false;
    router::CtslObject* context_ = nullptr;
};

} // namespace admin
