// Path normalisation and the command-line splitter on arbitrary bytes: no crash, and the
// promised forms hold.
#include "platform/spawn.h"
#include "tslCommon/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ZEL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Each check works on its own copy of the input, since these functions rewrite their argument
    // in place.
    std::string slashes = input;
    NormalizeSlashes(slashes);
    if (slashes.find("//") != std::string::npos || slashes.find('\\') != std::string::npos)
        std::abort();
    std::string folder = input;
    NormalizeFolderPath(folder);
    if (folder.find('\\') != std::string::npos)
        std::abort();
    std::string first = input;
    const int left = RemoveFirstPathPart(first);
    // A negative result is not checked; any other must equal the length of what is left of the
    // path.
    if (left >= 0 && static_cast<size_t>(left) != first.size())
        std::abort();
    (void)GetLastPathPart(input);
    (void)GetPathHead(input);

    const tsl::CommandLine split = tsl::SplitProgram(input);
    const auto items = tsl::SplitArguments(input);
    // An empty argument list skips this check; otherwise its first item must be the program that
    // SplitProgram found.
    if (!items.empty() && items.front() != split.program)
        std::abort();
    // The wide-string calls only need to not crash, so their results are dropped.
    const std::wstring wide = ToWideString(input);
    (void)JoinPath(wide, wide);
    (void)GetExtension(wide);
    (void)RemoveFileName(wide);
    return 0;
}
