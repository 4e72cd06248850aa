// Test helpers: a throw-away machine root and temporary folders.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsltest {

// A fresh temporary folder, removed with everything in it when the object ends.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tsl");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The names in the folder, sorted: a failed write must not leave a temporary file behind.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path path_;
};

// Sets an environment variable (or removes it, for nullptr) for the object's life and then
// puts back what was there before, also its absence.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The local time zone (TZ; nullptr: none, the system's) for the object's life; Set changes it
// again within that life. The zone of before comes back at the end.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    void Set(const char* tz);

private:
    std::optional<ScopedEnv> env_;
};

// Points TSL_ROOT at a fresh temporary folder for the object's life and restores the
// previous value afterwards.
class TempRoot {
public:
    TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv root_;
};

// Path of a program built by this build tree, e.g. BuiltProgram("tools/tslreg/tslreg").
std::filesystem::path BuiltProgram(const std::string& relative);

// Whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& contents);

} // namespace tsltest
