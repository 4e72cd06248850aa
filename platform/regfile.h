// Registry paths as the tools write them ("HKLM\SOFTWARE\X") and registry text files in
// the REGEDIT4 form: export of a key with everything below it, and import in one
// transaction (a file with any error changes nothing).
#pragma once
#include "platform/registry.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl {

struct RegPath {
    HKEY root = nullptr;
    std::string rootName; // the long form, "HKEY_LOCAL_MACHINE"
    std::string subKey;   // below the root, without a leading backslash; may be empty

    std::string Text() const { return subKey.empty() ? rootName : rootName + "\\" + subKey; }
};

// Reads "HKLM", "HKEY_LOCAL_MACHINE", "HKCU", "HKEY_CURRENT_USER" (any case) followed by
// an optional "\subkey". False for any other root or a malformed path.
bool ParseRegPath(std::string_view text, RegPath& out);

struct RegExportOptions {
    // Values for which this answers true are written as "(hidden)" (secrets in dumps).
    std::function<bool(const std::string& keyPath, const std::string& valueName)> hide;
};

// The REGEDIT4 text of a key and everything below it. On failure `error` says why.
LONG ExportRegText(const RegPath& key, std::string& out, std::string& error, const RegExportOptions& options = {});
// The same written to a file (a temporary name in the same folder, renamed when complete).
LONG ExportRegFile(const RegPath& key, const std::string& file, std::string& error,
                   const RegExportOptions& options = {});

struct RegFileOp {
    enum Kind { DeleteKey, OpenKey, SetValue, DeleteValue } kind = OpenKey;
    RegPath key;      // DeleteKey, OpenKey
    std::string name; // SetValue, DeleteValue
    DWORD type = REG_NONE;
    std::string data;
    int line = 0;
};

// Parses REGEDIT4 text (also "Windows Registry Editor Version 5.00", UTF-8 or UTF-16LE).
// False with "line N: why" in `error` for anything it cannot read.
bool ParseRegText(std::string_view text, std::vector<RegFileOp>& ops, std::string& error);
// Parses and applies the text in one transaction.
LONG ImportRegText(std::string_view text, std::string& error);

} // namespace tsl
