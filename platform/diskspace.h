// Free space and network detection of the volume that holds a path. Everything goes through
// one replaceable provider, so that tests can give any free-space figure or call a folder
// "network" without needing such a disk.
#pragma once
#include <cstdint>
#include <filesystem>

namespace tsl {

// What the volume of one path reports.
struct VolumeInfo {
    int error = 0;              // errno of the query; 0 when the fields below are valid
    bool network = false;       // the path lies on a network file system
    std::int64_t freeBytes = 0; // bytes the calling user may still write (quotas and reserve applied)
};

class DiskSpaceProvider {
public:
    virtual ~DiskSpaceProvider() = default;
    virtual VolumeInfo Query(const std::filesystem::path& path) = 0;
};

// The provider in use (the real file system unless a test installed another).
DiskSpaceProvider& CurrentDiskSpaceProvider();
// Installs a provider (nullptr: the real one again) and returns the previous one.
DiskSpaceProvider* SetDiskSpaceProvider(DiskSpaceProvider* provider);

// The real query: one statfs call (free bytes = f_bavail * f_frsize, network from f_type).
VolumeInfo QueryVolume(const std::filesystem::path& path);

// True for a statfs f_type of a network file system. FUSE counts only through its subtype
// (IsNetworkFuseSubtype), since most FUSE file systems are local.
bool IsNetworkFsType(std::int64_t fsType);
bool IsFuseFsType(std::int64_t fsType);
// True for FUSE subtypes that reach another machine ("sshfs", "rclone", "s3fs", ...).
bool IsNetworkFuseSubtype(std::string_view subtype);

// The mount point of the volume that holds a path: the highest folder above it on the same
// device ("/" at most). A path that does not exist is answered for its nearest existing parent.
std::filesystem::path MountPointOf(const std::filesystem::path& path);

} // namespace tsl
