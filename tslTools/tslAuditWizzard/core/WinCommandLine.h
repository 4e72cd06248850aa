// Splitting a command line as a Windows program's start-up code does, for the check command
// that the central server's setting holds in that form.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace audit {

// The program name runs to the next blank, or within quotes to the closing quote (no escapes).
// Then: blanks and tabs separate outside quotes; a quote toggles quoting; 2n backslashes
// before a quote give n backslashes and the quote acts, 2n+1 give n and a literal quote;
// inside quotes a doubled quote is one literal quote; other backslashes are literal.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

} // namespace audit
