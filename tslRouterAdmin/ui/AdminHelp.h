// Help of the administrator through the window layer's help interface: the help file,
// resolved once (with a question and a file dialog when it is missing), topics, a control's
// help, the "no help" pop-up and the "&Was ist das?" menu of a right click in a dialog.
#pragma once
#include "tslRouterAdmin/core/AdminRules.h"

#include "platform/ui/framework/dialog.h"
#include "platform/ui/framework/help.h"

#include <string>

namespace admin {

// The program's help-file path (the program file with ".chm"); the start of the search.
void SetAppHelpPath(std::string path);
const std::string& AppHelpPath();
// The help file as resolved so far (empty until found); tests start afresh with Reset.
const std::string& ResolvedHelpFile();
void ResetHelpFile();

// The help file: resolved at the first request that needs it and kept. When it is not
// found, the user is asked whether to look for it, and may pick it in a file dialog; the
// question comes again with the next request while it stays unresolved.
std::string GetHelpFile(tsl::ui::CWnd* owner);

// A file of `file`, none, or the help file (kHelpFileMarker), with the layer's help call.
inline const char* const kHelpFileMarker = "\x01help";
tsl::ui::HWND CallHtmlHelp(tsl::ui::CWnd* window, const std::string& file, tsl::ui::UINT command,
                           tsl::ui::DWORD_PTR data);

// A control's help (control id not 0 and a help id of a control), or a topic of a dialog
// or window.
void ShowContextHelp(tsl::ui::CWnd* window, int controlId, int helpId);

// F1, the help command and right clicks of a dialog answered with what's-this help: a
// control's help id from the table (or its own id with the flag), "Keine Hilfe vorhanden."
// for a tab stop without one, a topic for the whole dialog when it has a context id.
struct DialogHelp {
    admin::HelpIdTable table;
    bool controlIdsAreHelpIds = true;
    int helpContextId = -1;
};
void AttachDialogHelp(tsl::ui::CDialog& dialog, DialogHelp help);

// Whether the What's this menu exists (help is available at all).
bool HasWhatsThisMenu();

} // namespace admin
