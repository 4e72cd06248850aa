/*
 * Checks which numeric file-system types and FUSE subtype names count as network storage, a real
 * query of a temporary folder's volume, mount-point lookup and swapping the disk-space provider
 * through a seam.
 */
#include "platform/diskspace.h"

#include "testing/seam.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;

TEST(DiskSpace, NetworkFileSystemTypes)
{
    struct Case {
        std::int64_t type;
        bool network;
    };
    const Case cases[] = {
        {0x6969, true},      {0x517B, true},      {0xFF534D42, true},  {0xFE534D42, true},  {0x5346414F, true},
        {0x73757245, true},  {0x564C, true},      {0x01021997, true},  {0x00C36400, true},  {0xEF53, false},
        {0x01021994, false}, {0x58465342, false}, {0x9123683E, false}, {0x65735546, false},
    };
    // Streaming the type in hex names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(tsl::IsNetworkFsType(c.type), c.network) << std::hex << c.type;
    // For a FUSE type the number alone does not decide; the subtype name is checked separately.
    EXPECT_TRUE(tsl::IsFuseFsType(0x65735546));
    EXPECT_TRUE(tsl::IsNetworkFuseSubtype("sshfs"));
    EXPECT_TRUE(tsl::IsNetworkFuseSubtype("rclone"));
    EXPECT_FALSE(tsl::IsNetworkFuseSubtype("ntfs-3g"));
    EXPECT_FALSE(tsl::IsNetworkFuseSubtype("gocryptfs"));
}

TEST(DiskSpace, RealQuery)
{
    tsltest::TempDir dir("disk");
    const tsl::VolumeInfo v = tsl::QueryVolume(dir.path());
    EXPECT_EQ(v.error, 0);
    EXPECT_GT(v.freeBytes, 0);
    // A missing path is reported in the error field, not by throwing.
    EXPECT_EQ(tsl::QueryVolume(dir.path() / "missing").error, ENOENT);
    EXPECT_FALSE(tsl::QueryVolume("/proc").network);
}

TEST(DiskSpace, MountPoints)
{
    EXPECT_EQ(tsl::MountPointOf("/"), fs::path("/"));
    EXPECT_EQ(tsl::MountPointOf("/proc/self/status"), fs::path("/proc"));
    // A path that does not exist resolves through its nearest existing parent; a trailing slash is
    // ignored.
    EXPECT_EQ(tsl::MountPointOf("/proc/no/such/file"), fs::path("/proc")) << "nearest existing parent";
    EXPECT_EQ(tsl::MountPointOf("/proc/"), fs::path("/proc"));
}

TEST(DiskSpace, ProviderSeam)
{
    struct Fixed final : tsl::DiskSpaceProvider {
        tsl::VolumeInfo Query(const fs::path&) override { return {0, true, 42}; }
    } fixed;
    {
        // SeamGuard installs fixed and puts the previous provider back when the scope ends, as the
        // checks after the block show.
        tsltest::SeamGuard scope(tsl::SetDiskSpaceProvider, &fixed);
        EXPECT_EQ(&tsl::CurrentDiskSpaceProvider(), &fixed);
        EXPECT_TRUE(tsl::CurrentDiskSpaceProvider().Query("/").network);
    }
    EXPECT_NE(&tsl::CurrentDiskSpaceProvider(), &fixed);
    EXPECT_FALSE(tsl::CurrentDiskSpaceProvider().Query("/proc").network);
}

} // namespace
