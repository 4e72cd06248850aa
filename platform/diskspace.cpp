/*
 * Answers free space and network status for the volume that holds a path, and finds that volume's
 * mount point. Callers reach the query through an atomic pointer to a provider. The pointer starts
 * at a static instance that forwards to QueryVolume, and SetDiskSpaceProvider can swap it.
 * QueryVolume reads statfs, but a FUSE type alone says nothing about the network. For FUSE it
 * therefore looks the device up in /proc/self/mountinfo and judges the mount's subtype by name.
 * MountPointOf works from stat results only, climbing folders while the device number stays the
 * same.
 */
#include "platform/diskspace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace tsl {
namespace {

// The default provider holds no state, so one static instance serves every thread.
class RealDiskSpace final : public DiskSpaceProvider {
public:
    VolumeInfo Query(const std::filesystem::path& path) override { return QueryVolume(path); }
};

RealDiskSpace g_real;
// Install uses exchange with acq_rel and lookup uses an acquire load, so whatever a provider set
// up before it was installed is visible to the threads that load it.
std::atomic<DiskSpaceProvider*> g_provider{&g_real};

// The file-system type of the mount that carries a device, from /proc/self/mountinfo
// (field 3 is major:minor, the type follows the " - " separator).
std::string MountTypeOfDevice(dev_t dev)
{
    std::ifstream in("/proc/self/mountinfo");
    // mountinfo writes the device as decimal major:minor, such as "0:52", so the wanted text is
    // built the same way for a plain string compare.
    const std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno;
        // The third whitespace-separated field is the device. Lines that fail to parse, or that
        // name another device, are skipped.
        if (!(fields >> id >> parent >> devno) || devno != want)
            continue;
        // The number of fields before " - " varies with the optional tags, so the type is found
        // after that separator rather than by position.
        const auto sep = line.find(" - ");
        if (sep == std::string::npos)
            continue;
        std::istringstream tail(line.substr(sep + 3));
        std::string type;
        tail >> type;
        return type;
    }
    // An empty result, from an unreadable file or no matching line, is checked by the caller as a
    // subtype and matches nothing, so the path counts as local.
    return {};
}

} // namespace

DiskSpaceProvider& CurrentDiskSpaceProvider()
{
    return *g_provider.load(std::memory_order_acquire);
}

DiskSpaceProvider* SetDiskSpaceProvider(DiskSpaceProvider* provider)
{
    DiskSpaceProvider* previous = g_provider.exchange(provider ? provider : &g_real, std::memory_order_acq_rel);
    // The real provider is reported as nullptr, the same value that installs it. Passing the
    // result back to this function therefore restores whatever was in place before.
    return previous == &g_real ? nullptr : previous;
}

bool IsNetworkFsType(std::int64_t fsType)
{
    // Magic numbers of linux/magic.h and of file systems that keep theirs private.
    static constexpr std::array<std::int64_t, 13> kNetwork = {
        0x6969,     // NFS
        0x517B,     // SMB (smbfs)
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2 (cifs.ko speaking SMB2/3)
        0x5346414F, // AFS (OpenAFS)
        0x6B414653, // AFS (kAFS)
        0x73757245, // Coda
        0x564C,     // NCP (NetWare)
        0x01021997, // 9P (v9fs)
        0x00C36400, // Ceph
        0x0BD00BD0, // Lustre
        0x47504653, // GPFS
        0x20030528, // OrangeFS / PVFS2
    };
    return std::find(kNetwork.begin(), kNetwork.end(), fsType) != kNetwork.end();
}

bool IsFuseFsType(std::int64_t fsType)
{
    return fsType == 0x65735546; // FUSE
}

bool IsNetworkFuseSubtype(std::string_view subtype)
{
    static constexpr std::array<std::string_view, 12> kNetwork = {
        "sshfs", "rclone", "s3fs",      "gcsfuse",   "goofys",   "curlftpfs",
        "davfs", "davfs2", "glusterfs", "ceph-fuse", "smbnetfs", "afpfs",
    };
    return std::find(kNetwork.begin(), kNetwork.end(), subtype) != kNetwork.end();
}

VolumeInfo QueryVolume(const std::filesystem::path& path)
{
    VolumeInfo info;
    struct statfs sf {};
    if (statfs(path.c_str(), &sf) != 0) {
        info.error = errno;
        return info;
    }
    // Going through uint32 keeps a type with its high bit set positive. Where f_type is a signed
    // 32-bit field, 0xFF534D42 would otherwise read as a negative number and miss the table.
    const std::int64_t type = static_cast<std::int64_t>(static_cast<std::uint32_t>(sf.f_type));
    info.network = IsNetworkFsType(type);
    // Types already in the network table skip this second stat and the file read. A FUSE mount
    // counts as network only when its mountinfo type names a known remote subtype.
    if (!info.network && IsFuseFsType(type)) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            const std::string mountType = MountTypeOfDevice(st.st_dev);
            // "fuse.sshfs" is judged by "sshfs", after the five-character prefix. "fuseblk" mounts
            // stay local. Any other type is checked whole as a subtype name.
            if (mountType.rfind("fuse.", 0) == 0)
                info.network = IsNetworkFuseSubtype(std::string_view(mountType).substr(5));
            else if (mountType.rfind("fuseblk", 0) != 0)
                info.network = IsNetworkFuseSubtype(mountType);
        }
    }
    // The block counts are in f_frsize units. A zero f_frsize falls back to f_bsize.
    const auto unit = static_cast<std::uint64_t>(sf.f_frsize ? sf.f_frsize : sf.f_bsize);
    const std::uint64_t bytes = static_cast<std::uint64_t>(sf.f_bavail) * unit;
    // The product is unsigned, so a count above INT64_MAX is clamped rather than turning negative
    // in the signed field.
    info.freeBytes = bytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes);
    return info;
}

std::filesystem::path MountPointOf(const std::filesystem::path& path)
{
    std::error_code ec;
    // A path that cannot be made absolute gets "/" as its answer.
    std::filesystem::path p = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec)
        return "/";
    struct stat st {};
    // Climbs to the nearest existing folder, leaving st with that folder's device. Failing all the
    // way to the root gives "/".
    while (stat(p.c_str(), &st) != 0) {
        if (!p.has_relative_path())
            return "/";
        p = p.parent_path();
    }
    // lexically_normal leaves a trailing "/" on "a/b/"; drop it so parent_path climbs.
    if (p.has_relative_path() && p.filename().empty())
        p = p.parent_path();
    // Climbs while the parent is on the same device, and stops at a failing stat or a device
    // change. Example: for /home/u/missing with /home on its own device, the first loop stops at
    // /home/u and this one at /home, because / has another device.
    while (p.has_relative_path()) {
        const std::filesystem::path parent = p.parent_path();
        struct stat up {};
        if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev)
            break;
        p = parent;
    }
    return p;
}

} // namespace tsl
