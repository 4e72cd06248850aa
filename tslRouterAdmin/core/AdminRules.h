// The administrator's window decisions as plain functions: which context menu opens and what
// is grey in it, where a drop of jobs goes, how the tree is ordered and drawn, the rows'
// colours, the stored column layout and window rectangle, the incremental job fill and the
// help lookups. The windows only carry out what these answer.
#pragma once
#include "tslRouterClient/RouterModel.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace admin {

// ---- Context menus

struct MenuChoice {
    int menu = 0;            // 0: no menu opens
    std::vector<int> greyed; // commands shown grey, in the order they were decided
};

// The list's menu for the object of the row under the mouse. `selected` holds the objects
// of the selected rows in row order.
MenuChoice ListContextMenu(const router::CtslObject* rowObject, const std::vector<const router::CtslObject*>& selected,
                           bool firstRowSelected, bool lastRowSelected);
// The tree's menu for the object of the item under the mouse (none for the root).
MenuChoice TreeContextMenu(const router::CtslObject* itemObject);

// ---- Commands of the list and the tree

enum class JobOp { SetState, MoveBefore, MoveToEnd };
struct JobStep {
    const router::CtslJob* job = nullptr;
    JobOp op = JobOp::SetState;
    char letter = 0;                         // SetState
    const router::CtslJob* anchor = nullptr; // MoveBefore
};
// The batch of one job command over the selected rows' objects (row order; rows that carry
// no job are skipped). Empty for a command that is not a job command.
std::vector<JobStep> JobCommandSteps(int command, const std::vector<const router::CtslObject*>& selected,
                                     const router::CtslJob* firstRowJob);

struct DeviceStep {
    const router::CtslDevice* device = nullptr;
    char letter = 0;
};
// The list's device commands: hold skips devices already held, release sends to all.
std::vector<DeviceStep> ListDeviceSteps(int command, const std::vector<const router::CtslObject*>& selected);
// The tree's device commands (menu with the context object, keys with the selected item,
// hold or release all below a container). Nothing while a batch is being sent: a command
// inside the router's batch bracket would make its count wrong.
std::vector<DeviceStep> TreeDeviceSteps(int command, const router::CtslObject* object, bool batchRunning);
// Every device below the container whose state does not hold the letter.
std::vector<DeviceStep> HoldOrReleaseAll(const router::CtslItem& container, char letter);

// ---- Drag and drop of jobs

enum class DropWindow { Tree, List, Other };
enum class ListHit { OnItem, Below, Nowhere };
enum class DropCursor { Arrow, No, InsertBefore, Append };

struct DropInput {
    DropWindow window = DropWindow::Other;
    // Tree: the object of the item under the mouse (none when on no item or on the root).
    const router::CtslObject* treeObject = nullptr;
    // List: the hit test at the mouse.
    ListHit listHit = ListHit::Nowhere;
    int row = -1;
    int rowCount = 0;
    std::vector<int> selectedRows; // increasing
    int startRow = -1;             // the row the drag began on
    const router::CtslDevice* shownDevice = nullptr;
};

struct DropDecision {
    DropCursor cursor = DropCursor::No;
    const router::CtslDevice* targetDevice = nullptr;  // Arrow: move the jobs there
    int beforeRow = -1;                                // InsertBefore: the row the jobs go before
    const router::CtslObject* treeHighlight = nullptr; // the tree item to show drop-highlighted
    int rowHighlight = -1;                             // the list row to show drop-highlighted
};
// The same answer serves the feedback while moving and the drop: a drop sends only what
// the cursor promised (arrow, insert-before or append).
DropDecision DecideDrop(const DropInput& in);

// ---- Tree

// 0 router and other top-level containers, 1 "PRT" and below, 2 printer, 3 "GWY" and below,
// 4 gateway.
int GetImageIndex(const router::CtslObject& object);
// The object's display path: its parent's display path, its display name and "/".
std::string DisplayPathOf(const router::CtslObject& object);
// Byte-wise, case counting.
int CompareDisplayPaths(const router::CtslObject& a, const router::CtslObject& b);
// Containers first; then each group by display path. Printers and gateways form one group,
// so that the order is total.
bool TreeItemLess(const router::CtslObject& a, const router::CtslObject& b);

// ---- Colours

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb ListTextColour(const router::CtslObject& object);
Rgb ListRowBackground(int row);
// None for containers and the root: they keep the default colour.
std::optional<Rgb> TreeTextColour(const router::CtslObject* object);

// ---- Stored column layout and window rectangle

// The stored order, only when it holds `count` numbers that are a permutation of 0..count-1.
std::optional<std::vector<int>> ParseColumnOrder(const std::string& text, std::size_t count);
// The stored widths up to the first bad element, at most `count`; each at least 10.
std::vector<int> ParseColumnWidths(const std::string& text, std::size_t count);
// "1,0," for {1, 0}.
std::string FormatColumnNumbers(const std::vector<int>& numbers);

// The smallest main window that a stored rectangle opens at; the window base's KeepOnWorkArea
// (platform/uibase/placement.h) keeps it on the screen.
inline constexpr int kFrameMinWidth = 150;
inline constexpr int kFrameMinHeight = 100;

// ---- The job list's incremental fill

struct JobFillPlan {
    bool clearAll = false;
    std::size_t appendFrom = 0; // jobs from this index on get new rows
};
// `rows` holds the objects of the present rows; when the device is the one shown and its
// first jobs are already the rows, only the new jobs are appended.
JobFillPlan PlanJobFill(bool sameDevice, const std::vector<const router::CtslObject*>& rows,
                        const std::vector<const router::CtslJob*>& jobs);

// ---- Texts

// "%s - V%d.%d.%d (build %d)".
std::string TitleText(const std::string& internalName, int v1, int v2, int v3, int build);
// The status pane before the first step, and after each step.
std::string BatchSizingText();
std::string BatchStepText(int position, int upper);

// How often the batch progress (pane 0's text and the progress bar) is repainted: a router that
// answers at once sends thousands of steps a second, and painting each at once left the window
// seconds behind the user's input. Every step is counted; what is shown is painted at most once
// per interval, and always for the batch's last step.
inline constexpr std::chrono::milliseconds kBatchPaintInterval{30};
class CBatchPaintThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    explicit CBatchPaintThrottle(std::chrono::milliseconds interval = kBatchPaintInterval) : interval_(interval) {}
    // A new batch: its first step is painted at once.
    void Begin() { painted_.reset(); }
    // Step `position` of `upper` came at `now`: true when it is painted now (and noted so).
    bool PaintNow(TimePoint now, int position, int upper);
    // A step held back is painted at the latest after this wait from `now` (a timer's).
    std::chrono::milliseconds HeldFor(TimePoint now) const;
    // A held-back step was painted at `now`.
    void Painted(TimePoint now) { painted_ = now; }

private:
    std::chrono::milliseconds interval_;
    std::optional<TimePoint> painted_;
};

// ---- Help

using HelpIdTable = std::vector<std::pair<int, int>>; // {control id, help id}
inline constexpr int kHelpPopupCommand = 14;          // text pop-up
inline constexpr int kHelpContextCommand = 15;        // topic by number
inline constexpr int kHelpWmHelpCommand = 17;         // a control's help from {control, help id}

int FindHelpId(const HelpIdTable& table, int controlId, bool controlIdsAreHelpIds);

struct HelpCall {
    int command = 0;
    std::string file;
    int controlId = 0;
    int helpId = 0;
};
// What a help request on a control (or, with control id 0, on a whole dialog) calls; none
// when there is no help file.
std::optional<HelpCall> ContextHelpCall(int controlId, int helpId, const std::string& helpFile);

enum class WhatsThis { NotHandled, ControlHelp, NoHelpPopup };
struct WhatsThisDecision {
    WhatsThis kind = WhatsThis::NotHandled;
    int controlId = 0;
    int helpId = 0;
};
// F1 on a control: its help when the table (or the flag) gives it a help id; a tab stop
// without one gets the "no help" pop-up; anything else is not handled.
WhatsThisDecision DecideWhatsThis(bool onHelpPopup, int requestControlId, int windowControlId, bool tabStop,
                                  const HelpIdTable& table, bool controlIdsAreHelpIds);
inline constexpr const char* kNoHelpText = "Keine Hilfe vorhanden.";

struct HelpFileEnv {
    std::function<bool(const std::string& path)> canOpen;
    // The file of that name and extension on the search path, or empty.
    std::function<std::string(const std::string& name, const std::string& extension)> search;
    // The yes/no question; true for yes.
    std::function<bool(const std::string& question)> ask;
    // The file-open dialog with the initial name; the full path chosen, or none.
    std::function<std::optional<std::string>(const std::string& initialName)> pick;
};
// The help file, resolved once: `appHelpPath` (its "HLP" ending becomes "chm" in place),
// else the same name on the search path, else, when the user wants to, the file picked.
// Stays empty, and is asked for again next time, when none is found.
std::string GetHelpFile(std::string& helpFile, std::string& appHelpPath, const HelpFileEnv& env);
// The question naming the help file that was not found.
std::string HelpFileQuestion(const std::string& appHelpPath);

} // namespace admin
