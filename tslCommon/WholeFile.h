// Files read and written whole. A replaced file gets its new contents in a temporary file in
// the target's folder, which is renamed over the target once it is complete.
#pragma once
#include <string>
#include <string_view>

namespace tsl {

// 0 on success, else the errno of the failed step; the target is unchanged on failure.
int ReplaceFileContents(const std::string& path, std::string_view data);

// Reads a whole file into `out`; 0 or the errno of the failed step.
int ReadWholeFile(const std::string& path, std::string& out);

// Copies `from` over `to` the same way. ENOENT when `from` does not exist.
int ReplaceFileWithCopy(const std::string& from, const std::string& to);

} // namespace tsl
