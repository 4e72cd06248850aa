/*
 * Answers the admin windows' decisions as free functions over router objects: which context menu
 * opens and which commands are grey, the job and device steps a command expands to, where dragged
 * jobs may drop, the tree's icon index, order and colours, the stored column layout texts, the job
 * list's incremental fill, batch repaint pacing and the help file and help id lookups. All of them
 * share the file-local helpers: object kinds are told apart by the type field, and states are
 * strings of single-letter flags tested by membership. Only GetHelpFile, which fills its two
 * reference arguments, and the throttle's noted paint time keep anything between calls.
 */
#include "tslRouterAdmin/core/AdminRules.h"

#include "tslRouterAdmin/core/AdminIds.h"

#include "platform/format.h"

#include <algorithm>
#include <cstdlib>

namespace admin {

using namespace router;

namespace {

// True when the flag letter occurs anywhere in the state, so "HR" counts as both held and
// released; an empty state holds no letter.
bool HasLetter(const std::string& letters, char c)
{
    return letters.find(c) != std::string::npos;
}

// Printers and gateways both count as devices; null gives false, so the As* casts below accept
// null and return null.
bool IsDevice(const CtslObject* o)
{
    return o && (o->type == kTypePrinter || o->type == kTypeGateway);
}

const CtslDevice* AsDevice(const CtslObject* o)
{
    // The cast trusts the type field: an object tagged printer or gateway must really be a
    // CtslDevice.
    return IsDevice(o) ? static_cast<const CtslDevice*>(o) : nullptr;
}

const CtslJob* AsJob(const CtslObject* o)
{
    return o && o->type == kTypeJob ? static_cast<const CtslJob*>(o) : nullptr;
}

const CtslItem* AsContainer(const CtslObject* o)
{
    return o && o->type == kTypeContainer ? static_cast<const CtslItem*>(o) : nullptr;
}

} // namespace

MenuChoice ListContextMenu(const CtslObject* rowObject, const std::vector<const CtslObject*>& selected,
                           bool firstRowSelected, bool lastRowSelected)
{
    MenuChoice choice;
    // The greying looks at every selected job, not just the row under the mouse; selected objects
    // that are not jobs are ignored.
    if (AsJob(rowObject)) {
        choice.menu = kMenuJob;
        bool deleted = false, held = false, released = false, saved = false;
        for (const CtslObject* o : selected)
            if (const CtslJob* j = AsJob(o)) {
                deleted |= HasLetter(j->state, 'D');
                held |= HasLetter(j->state, 'H');
                released |= HasLetter(j->state, 'R');
                saved |= HasLetter(j->state, 'S');
            }
        // Any selected job with D greys all six job commands, and the other flags are not checked.
        // Example: states "H" and "D" grey all six; states "H" and "R" grey Hold and Continue,
        // plus Top or End when the first or last row is selected.
        if (deleted) {
            choice.greyed = {kCmdJobDelete, kCmdJobContinue, kCmdJobHold, kCmdJobSave, kCmdJobTop, kCmdJobEnd};
            return choice;
        }
        if (firstRowSelected)
            choice.greyed.push_back(kCmdJobTop);
        if (lastRowSelected)
            choice.greyed.push_back(kCmdJobEnd);
        if (held)
            choice.greyed.push_back(kCmdJobHold);
        if (released)
            choice.greyed.push_back(kCmdJobContinue);
        if (saved)
            choice.greyed.push_back(kCmdJobSave);
        return choice;
    }
    if (const CtslDevice* d = AsDevice(rowObject)) {
        // With no selected row or several, menu stays 0 and nothing opens.
        if (selected.size() != 1)
            return choice;
        choice.menu = kMenuDevice;
        // A held device greys the hold entry and any other greys the release entry, so exactly one
        // of the two stays usable.
        choice.greyed = {HasLetter(d->GetState(), 'H') ? kCmdDeviceHoldMenu : kCmdDeviceReleaseMenu};
    }
    return choice;
}

MenuChoice TreeContextMenu(const CtslObject* itemObject)
{
    MenuChoice choice;
    if (const CtslItem* c = AsContainer(itemObject)) {
        // Only containers named exactly "PRT" or "GWY" get a menu; any other container leaves menu
        // at 0.
        if (c->name == "PRT")
            choice.menu = kMenuPrinters;
        else if (c->name == "GWY")
            choice.menu = kMenuGateways;
        return choice;
    }
    if (const CtslDevice* d = AsDevice(itemObject)) {
        choice.menu = kMenuDevice;
        choice.greyed = {HasLetter(d->GetState(), 'H') ? kCmdDeviceHoldMenu : kCmdDeviceReleaseMenu};
    }
    return choice;
}

std::vector<JobStep> JobCommandSteps(int command, const std::vector<const CtslObject*>& selected,
                                     const CtslJob* firstRowJob)
{
    // The switch fills one step, which is then copied once per selected job with only job changed,
    // so every step carries the same op, letter and anchor.
    JobStep step;
    switch (command) {
    case kCmdJobHold: step.letter = 'H'; break;
    case kCmdJobContinue: step.letter = 'R'; break;
    case kCmdJobSave: step.letter = 'S'; break;
    case kCmdJobDelete: step.letter = 'D'; break;
    case kCmdJobTop:
        // Each job is placed before the first row's job; without that job there is no anchor and
        // the batch is empty.
        if (!firstRowJob)
            return {};
        step.op = JobOp::MoveBefore;
        step.anchor = firstRowJob;
        break;
    case kCmdJobEnd: step.op = JobOp::MoveToEnd; break;
    // Any other command, including the device commands, yields no steps.
    default: return {};
    }
    std::vector<JobStep> steps;
    for (const CtslObject* o : selected)
        if (const CtslJob* j = AsJob(o)) {
            step.job = j;
            steps.push_back(step);
        }
    return steps;
}

std::vector<DeviceStep> ListDeviceSteps(int command, const std::vector<const CtslObject*>& selected)
{
    // The menu and key command ids map to the same action.
    const bool hold = command == kCmdDeviceHoldMenu || command == kCmdDeviceHoldKey;
    const bool release = command == kCmdDeviceReleaseMenu || command == kCmdDeviceReleaseKey;
    std::vector<DeviceStep> steps;
    if (!hold && !release)
        return steps;
    for (const CtslObject* o : selected)
        if (const CtslDevice* d = AsDevice(o)) {
            // A hold skips devices whose state already has H; release is not filtered, so a device
            // that is not held still gets an R step.
            if (hold && HasLetter(d->GetState(), 'H'))
                continue;
            steps.push_back({d, hold ? 'H' : 'R'});
        }
    return steps;
}

// Walks depth first in child order, so a nested container's devices come out where that container
// stands among its siblings. A device is skipped when its state already holds the letter, for hold
// and release alike, and children that are neither containers nor devices are passed over.
std::vector<DeviceStep> HoldOrReleaseAll(const CtslItem& container, char letter)
{
    std::vector<DeviceStep> steps;
    for (const auto& child : container.Children()) {
        if (const CtslItem* c = AsContainer(child.get())) {
            auto below = HoldOrReleaseAll(*c, letter);
            steps.insert(steps.end(), below.begin(), below.end());
        } else if (const CtslDevice* d = AsDevice(child.get())) {
            if (!HasLetter(d->GetState(), letter))
                steps.push_back({d, letter});
        }
    }
    return steps;
}

std::vector<DeviceStep> TreeDeviceSteps(int command, const CtslObject* object, bool batchRunning)
{
    // A null object also yields no steps.
    if (batchRunning || !object)
        return {};
    switch (command) {
    case kCmdDeviceHoldMenu:
    case kCmdDeviceHoldKey:
    case kCmdDeviceReleaseMenu:
    case kCmdDeviceReleaseKey:
        // Unlike the list, a single device gets its step even when it is already held.
        if (const CtslDevice* d = AsDevice(object))
            return {{d, command == kCmdDeviceHoldMenu || command == kCmdDeviceHoldKey ? 'H' : 'R'}};
        return {};
    case kCmdHoldAllPrinters:
    case kCmdHoldAllGateways:
    case kCmdReleaseAllPrinters:
    case kCmdReleaseAllGateways:
        // The printer or gateway in the command id only picks the letter; the container given
        // decides which branch is walked.
        if (const CtslItem* c = AsContainer(object))
            return HoldOrReleaseAll(*c, command == kCmdHoldAllPrinters || command == kCmdHoldAllGateways ? 'H' : 'R');
        return {};
    default: return {};
    }
}

DropDecision DecideDrop(const DropInput& in)
{
    DropDecision d;
    // Without selected rows nothing is dragged, and the cursor stays No.
    if (in.selectedRows.empty())
        return d;
    // binary_search needs selectedRows sorted increasing.
    const auto selected = [&](int row) {
        return std::binary_search(in.selectedRows.begin(), in.selectedRows.end(), row);
    };
    switch (in.window) {
    case DropWindow::Tree:
        // A drop onto a tree device moves the jobs there, but not onto the device whose jobs are
        // already shown; containers and the root give no drop.
        if (const CtslDevice* device = AsDevice(in.treeObject); device && device != in.shownDevice) {
            d.cursor = DropCursor::Arrow;
            d.targetDevice = device;
            d.treeHighlight = device;
        }
        break;
    case DropWindow::List: {
        const int last = in.rowCount - 1;
        // On a row the drop is allowed only when that row is not itself selected. Below the last
        // row it appends, unless the last row is selected or the drag began on it. Example: 5
        // rows, rows {1, 2} selected, drag from 1: a hit on row 3 inserts before 3, a hit below
        // appends, and a hit on row 2 is refused.
        if (in.listHit == ListHit::OnItem && !selected(in.row)) {
            d.cursor = DropCursor::InsertBefore;
            d.beforeRow = in.row;
            d.rowHighlight = in.row;
        } else if (in.listHit == ListHit::Below && !selected(last) && in.startRow != last) {
            d.cursor = DropCursor::Append;
        }
        break;
    }
    case DropWindow::Other: break;
    }
    return d;
}

// Climbs to the root: a parentless object named "PRT" gives 1, "GWY" gives 3 and any other gives
// 0, and each non-container level on the way adds 1. Example: a printer whose parent is the
// parentless "PRT" gives 1 + 1 = 2, and a container inside "GWY" stays at 3.
int GetImageIndex(const CtslObject& object)
{
    if (!object.parent) {
        if (object.name == "PRT")
            return 1;
        if (object.name == "GWY")
            return 3;
        return 0;
    }
    return GetImageIndex(*object.parent) + (object.type == kTypeContainer ? 0 : 1);
}

std::string DisplayPathOf(const CtslObject& object)
{
    std::string out;
    // The parent's path comes first, so the result runs from the top down and always ends in "/";
    // a parentless object gives its display name plus "/".
    if (object.parent)
        object.parent->BuildDisplayPath(out);
    out += object.displayName;
    out += '/';
    return out;
}

int CompareDisplayPaths(const CtslObject& a, const CtslObject& b)
{
    // std::string compares its bytes as unsigned values: upper case before lower case.
    const int c = DisplayPathOf(a).compare(DisplayPathOf(b));
    // compare's result is folded to -1, 0 or 1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TreeItemLess(const CtslObject& a, const CtslObject& b)
{
    // Containers sort before everything else. Within each group the display path decides, and only
    // equal paths fall back to the type value, which keeps the order strict and total.
    const bool ca = a.type == kTypeContainer, cb = b.type == kTypeContainer;
    if (ca != cb)
        return ca;
    const int c = CompareDisplayPaths(a, b);
    if (c != 0)
        return c < 0;
    return a.type < b.type;
}

Rgb ListTextColour(const CtslObject& object)
{
    if (const CtslDevice* d = AsDevice(&object)) {
        const std::string& s = d->GetState();
        // Device flags are tested in priority order and the first match wins: F before E before H;
        // a device with none of them, and any container, is black.
        if (HasLetter(s, 'F'))
            return {255, 0, 255};
        if (HasLetter(s, 'E'))
            return {200, 0, 0};
        if (HasLetter(s, 'H'))
            return {10, 10, 180};
    } else if (const CtslJob* j = AsJob(&object)) {
        // For jobs A wins over H, and H over S.
        if (HasLetter(j->state, 'A'))
            return {10, 150, 10};
        if (HasLetter(j->state, 'H'))
            return {10, 10, 180};
        if (HasLetter(j->state, 'S'))
            return {120, 120, 0};
    }
    return {0, 0, 0};
}

Rgb ListRowBackground(int row)
{
    // Odd rows get the grey band; row 0 and other even rows are white.
    return row % 2 ? Rgb{230, 230, 230} : Rgb{255, 255, 255};
}

std::optional<Rgb> TreeTextColour(const CtslObject* object)
{
    // Non-devices and null give no colour; a device shows E before H and is black otherwise,
    // without the list's F colour.
    const CtslDevice* d = AsDevice(object);
    if (!d)
        return std::nullopt;
    if (HasLetter(d->GetState(), 'E'))
        return Rgb{200, 0, 0};
    if (HasLetter(d->GetState(), 'H'))
        return Rgb{10, 10, 180};
    return Rgb{0, 0, 0};
}

namespace {

// The numbers of a layout text, each ended by ","; stops at a missing "," or an empty element.
std::vector<int> LayoutNumbers(const std::string& text, std::size_t count)
{
    std::vector<int> out;
    std::size_t pos = 0;
    while (out.size() < count) {
        // Each element must end in a comma: "80,120" yields only 80, and "80,,120," stops after
        // 80. atoi reads no digits as 0, so "x," yields 0.
        const std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos || comma == pos)
            break;
        out.push_back(std::atoi(text.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
    }
    return out;
}

} // namespace

std::optional<std::vector<int>> ParseColumnOrder(const std::string& text, std::size_t count)
{
    std::vector<int> order = LayoutNumbers(text, count);
    // Too few numbers, or a count of 0, rejects the whole order.
    if (order.size() != count || count == 0)
        return std::nullopt;
    std::vector<bool> seen(count, false);
    for (int n : order) {
        // Each number must lie in 0..count-1 and appear once. Example with count 3: "2,0,1," gives
        // {2, 0, 1}; "0,0,1," and "0,1,3," give none.
        if (n < 0 || std::size_t(n) >= count || seen[std::size_t(n)])
            return std::nullopt;
        seen[std::size_t(n)] = true;
    }
    return order;
}

std::vector<int> ParseColumnWidths(const std::string& text, std::size_t count)
{
    std::vector<int> widths = LayoutNumbers(text, count);
    for (int& w : widths)
        w = std::max(w, 10);
    return widths;
}

std::string FormatColumnNumbers(const std::vector<int>& numbers)
{
    std::string out;
    for (int n : numbers)
        out += std::to_string(n) + ",";
    return out;
}

JobFillPlan PlanJobFill(bool sameDevice, const std::vector<const CtslObject*>& rows,
                        const std::vector<const CtslJob*>& jobs)
{
    // A different device clears all and refills from job 0.
    if (!sameDevice)
        return {true, 0};
    std::size_t i = 0;
    // Rows and jobs are compared pairwise only up to the shorter length, and any mismatch clears
    // all. Example: rows {a, b} and jobs {a, b, c} give appendFrom 2, so only c gets a new row.
    for (; i < jobs.size() && i < rows.size(); ++i)
        if (rows[i] != jobs[i])
            return {true, 0};
    return {false, i};
}

std::string TitleText(const std::string& internalName, int v1, int v2, int v3, int build)
{
    return tsl::Format("%s - V%d.%d.%d (build %d)", internalName, v1, v2, v3, build);
}

std::string BatchSizingText()
{
    // The placeholders are returned unfilled, followed by spaces.
    return "%d von %d       ";
}

bool CBatchPaintThrottle::PaintNow(TimePoint now, int position, int upper)
{
    // A step is held back only when it is not the last (position below upper), a paint has been
    // noted, and less than the interval has passed since it. Example with 30 ms: painted at 0, a
    // step at 10 ms is held, and one at 40 ms is painted and becomes the new reference.
    if (position < upper && painted_ && now - *painted_ < interval_)
        return false;
    painted_ = now;
    return true;
}

std::chrono::milliseconds CBatchPaintThrottle::HeldFor(TimePoint now) const
{
    if (!painted_)
        return std::chrono::milliseconds(0);
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *painted_);
    // The rest of the interval since the last paint, or 0 when nothing was painted or the interval
    // has passed; 10 ms after a paint with a 30 ms interval this is 20 ms.
    return since >= interval_ ? std::chrono::milliseconds(0) : interval_ - since;
}

std::string BatchStepText(int position, int upper)
{
    return tsl::Format("%d von %d", position, upper);
}

int FindHelpId(const HelpIdTable& table, int controlId, bool controlIdsAreHelpIds)
{
    // The table is read in order up to an entry with control 0, and the first matching control
    // wins.
    for (const auto& [control, help] : table) {
        if (control == 0)
            break;
        if (control == controlId)
            return help;
    }
    // With the flag set, the control id itself serves as help id unless its low 16 bits are all
    // ones; 0 means no help.
    if (controlIdsAreHelpIds && (controlId & 0xFFFF) != 0xFFFF)
        return controlId;
    return 0;
}

std::optional<HelpCall> ContextHelpCall(int controlId, int helpId, const std::string& helpFile)
{
    // Without a help file no call is made.
    if (helpFile.empty())
        return std::nullopt;
    const unsigned id = unsigned(helpId);
    // The comparison is unsigned, so a negative help id counts as large. A nonzero control with a
    // help id below 0x20000000 uses the control-help command; anything else opens the topic by
    // number, with the window suffix added for ids from 0x20000000 up to below 0x30000000.
    if (controlId != 0 && id < 0x20000000u)
        return HelpCall{kHelpWmHelpCommand, helpFile, controlId, helpId};
    std::string file = helpFile;
    if (id >= 0x20000000u && id < 0x30000000u)
        file += ">PopupTopicWnd";
    return HelpCall{kHelpContextCommand, file, 0, helpId};
}

WhatsThisDecision DecideWhatsThis(bool onHelpPopup, int requestControlId, int windowControlId, bool tabStop,
                                  const HelpIdTable& table, bool controlIdsAreHelpIds)
{
    if (onHelpPopup)
        return {};
    // A negative request id falls back to the low 16 bits of the window's control id.
    const int control = requestControlId < 0 ? (windowControlId & 0xFFFF) : requestControlId;
    // A help id of 0 counts as none.
    if (const int help = FindHelpId(table, control, controlIdsAreHelpIds))
        return {WhatsThis::ControlHelp, control, help};
    if (tabStop)
        return {WhatsThis::NoHelpPopup, control, 0};
    return {};
}

namespace {

// The name after the last separator ("\" from a setting counts as one).
std::string NamePart(const std::string& path)
{
    // Either separator counts; a path without one is returned whole, and a trailing separator
    // gives an empty name.
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string HelpFileQuestion(const std::string& appHelpPath)
{
    return tsl::Format("Kann die Hilfedatei '%s' nicht finden.\nSoll nach der Hilfedatei gesucht werden?",
                       NamePart(appHelpPath));
}

std::string GetHelpFile(std::string& helpFile, std::string& appHelpPath, const HelpFileEnv& env)
{
    // A help file once found stays in helpFile and is returned at once on later calls.
    if (!helpFile.empty())
        return helpFile;
    // Only the exact upper-case ending "HLP" is replaced, in appHelpPath itself, so the caller
    // keeps the changed path; "x.hlp" stays as it is.
    if (appHelpPath.size() >= 3 && appHelpPath.compare(appHelpPath.size() - 3, 3, "HLP") == 0)
        appHelpPath.replace(appHelpPath.size() - 3, 3, "chm");
    // Each callback in env may be empty and is then skipped.
    if (env.canOpen && env.canOpen(appHelpPath)) {
        helpFile = appHelpPath;
    } else if (env.search) {
        const std::string name = NamePart(appHelpPath);
        // The search gets the bare name split at its last dot, with the dot kept in the extension:
        // "Admin.chm" gives ("Admin", ".chm"); a name without a dot is searched with an empty
        // extension.
        const auto dot = name.rfind('.');
        helpFile = dot == std::string::npos ? env.search(name, "") : env.search(name.substr(0, dot), name.substr(dot));
    }
    // The user is asked only when opening and searching both left helpFile empty, and the picker
    // runs only after a yes; a cancelled pick leaves helpFile empty, so the next call tries again.
    if (helpFile.empty() && env.ask && env.ask(HelpFileQuestion(appHelpPath)) && env.pick) {
        // The full path is kept: the picker's folder is not made the current folder.
        if (auto chosen = env.pick(NamePart(appHelpPath)))
            helpFile = *chosen;
    }
    return helpFile;
}

} // namespace admin
