// Version blocks and ELF headers from arbitrary bytes: refused or read, never beyond.
#include "platform/version.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::span<const std::uint8_t> bytes(data, size);
    if (auto res = tsl::ParseVersionBlock(bytes)) {
        // A block that parses answers every query from inside itself.
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        const void* p = nullptr;
        tsl::UINT len = 0;
        tsl::VerQueryValue(copy.data(), "\\", &p, &len);
        tsl::VerQueryValue(copy.data(), "\\VarFileInfo\\Translation", &p, &len);
        for (auto& t : res->tables)
            for (auto& [name, value] : t.values) {
                char key[64];
                std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\", t.language, t.codePage);
                tsl::VerQueryValue(copy.data(), key + name, &p, &len);
            }
    }
    // The same bytes as a file, in a folder of this process's own that goes at exit.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tsl-versionblock-fuzz-XXXXXX";
        if (!mkdtemp(folder.data()))
            return std::string();
        static std::string removeFolder;
        removeFolder = folder;
        std::atexit([] { ::rmdir(removeFolder.c_str()); });
        return folder + "/input";
    }();
    if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::vector<std::uint8_t> section;
        tsl::ReadElfSection(path, tsl::kVersionSectionName, &section);
        ::unlink(path.c_str()); // nothing is left behind, even by a run that is killed later
    }
    return 0;
}
