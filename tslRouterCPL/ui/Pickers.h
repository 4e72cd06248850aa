// The applet's file and folder pickers and the tooltip relay over disabled controls.
#pragma once
#include "platform/ui/controls/controls.h"
#include "platform/ui/framework/dialog.h"

#include <string>
#include <vector>

namespace cpl {

// `text` gives the start file (none when it has 260 characters or more) and receives the
// chosen file's full path. The filter is "name~pattern~...~~"; every "~" becomes a separator.
// False when cancelled or failed (the text stays).
bool PickFile(tsl::ui::CWnd* owner, std::string& text, const std::string& title, std::string filter);
// `text` gives the start folder (its first 259 characters) and receives the chosen one; a
// folder whose path does not fit 259 characters is refused (false, the text stays).
bool PickFolder(tsl::ui::CWnd* owner, std::string& text, const std::string& title);

// For the dialog's and each page's PreTranslateMessage: a mouse move over the dialog's own
// surface that lies on a control of `relay` (a disabled control gets no mouse input) is
// readdressed to that control before it goes to the tooltip control; the message is set back
// afterwards.
void RelayToolTipEvent(tsl::ui::MSG* msg, tsl::ui::CWnd* dialog, const std::vector<tsl::ui::CWnd*>& relay,
                       tsl::ui::CToolTipCtrl& tips);

// Answers a TTN_NEEDTEXT notification (any other gives false): the text is the string of the
// tool's control id (with `tabs`, ids below 6 are tab indices and take 701 + index), else the
// string `fallback` when that is not 0; `buffer` holds it while the tip shows.
bool AnswerToolTip(tsl::ui::LPARAM lParam, std::string& buffer, tsl::ui::UINT fallback, bool tabs);

// A browse button's work: the picker starts at the text of control `id` and a choice replaces it.
void BrowseFolderInto(tsl::ui::CDialog* page, int id, tsl::ui::UINT titleString);
void BrowseFileInto(tsl::ui::CDialog* page, int id, tsl::ui::UINT titleString);

} // namespace cpl
