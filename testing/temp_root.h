// Test helpers: a throw-away machine root and temporary folders.
#pragma once
#include <filesystem>
#include <string>

namespace tsltest {

// A fresh temporary folder, removed with everything in it when the object ends.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tsl");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points TSL_ROOT at a fresh temporary folder for the object's life and restores the
// previous value afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool hadOld_ = false;
    std::string old_;
};

// Path of a program built by this build tree, e.g. BuiltProgram("tools/tslreg/tslreg").
std::filesystem::path BuiltProgram(const std::string& relative);

// Whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& contents);

} // namespace tsltest
