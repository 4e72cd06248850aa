/*
 * Test helpers for the file system and the environment. TempDir creates a unique directory with
 * mkdtemp and removes it with its contents at destruction. ScopedEnv saves a variable and restores
 * or unsets it at the end. ScopedTimeZone builds on ScopedEnv and calls tzset after each change,
 * and TempRoot points TSL_ROOT at its own TempDir. The remaining functions find a built program
 * and read or write whole files.
 */
#include "testing/temp_root.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace tsltest {
namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix)
{
    // mkdtemp replaces the XXXXXX in place, so the path is read back from tmpl.
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

std::vector<std::string> TempDir::Names() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    // Names are sorted so that the result does not depend on the directory's iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::~TempDir()
{
    // Errors go into ec, so the destructor never throws; a failure just stops the walk.
    std::error_code ec;
    // Make read-only test files removable again before removing the tree.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name))
{
    // An unset variable leaves old_ empty, so the destructor unsets it again.
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedTimeZone::ScopedTimeZone(const char* tz)
{
    env_.emplace("TZ", tz);
    // tzset is needed after each change because the C library reads TZ only when tzset runs.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // TZ is restored before tzset, so the C library picks up the earlier zone.
    env_.reset();
    tzset();
}

void ScopedTimeZone::Set(const char* tz)
{
    // Null unsets TZ; at destruction the value from before construction is still the one restored.
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
}

// root_ reads dir_.path(), so dir_ must be constructed first.
TempRoot::TempRoot() : dir_("tslroot"), root_("TSL_ROOT", dir_.path().c_str()) {}

fs::path BuiltProgram(const std::string& relative)
{
#ifdef TSL_BUILD_DIR
    return fs::path(TSL_BUILD_DIR) / relative;
#else
    return fs::path(relative);
#endif
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

} // namespace tsltest
