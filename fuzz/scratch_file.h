// Files for targets whose code under test works on files by their names: a folder of this
// process's own below TMPDIR, removed with what it holds at exit.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzzfile {

inline const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tsl-fuzz-XXXXXX";
        if (!::mkdtemp(path.data())) {
            std::perror("scratch folder");
            std::abort();
        }
        static std::string removeFolder;
        removeFolder = path;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeFolder, ec);
        });
        return path;
    }();
    return folder;
}

// Writes the bytes as the whole content of a file in the folder; its path.
inline std::string WriteScratch(std::string_view bytes, const std::string& name = "input")
{
    const std::string path = ScratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

} // namespace fuzzfile
