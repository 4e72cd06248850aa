// UI scripts: a program's windows driven by control id from a file of steps, with a transcript.
// When TSL_UI_SCRIPT names a file, every program on this layer runs its steps on its GUI thread
// once its first window is shown and writes what it did and saw to TSL_UI_TRANSCRIPT (stderr
// when unset). The step language is described in docs/ui-script.md.
#pragma once

#include <string>
#include <vector>

namespace tsl::ui {

// A script that cannot be run, or a step that cannot be done, ends the program with this code.
constexpr int kUiScriptFailed = 125;

struct UiScriptStep {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
    std::string source; // the line as written, for the transcript
};

// Parses the step language. On a bad line: false, with "line N: ..." in `error`.
bool ParseUiScript(const std::string& text, std::vector<UiScriptStep>& steps, std::string& error);

// Runs `steps` once the first top-level window is shown (at once when one is already visible).
// `transcript` is a file path, or empty for stderr. Needs a QApplication.
void StartUiScript(std::vector<UiScriptStep> steps, const std::string& transcript);

// The window tree of the program as text, a line per window (class, id, text, rectangle,
// enabled, visible, check state), children indented below their parent.
std::string DumpWindowTree();

} // namespace tsl::ui
