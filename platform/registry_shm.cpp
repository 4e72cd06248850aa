/*
 * Maps the first 96 bytes of a database's -shm file read-only and reads its two 48-byte header
 * copies as one change token. Open replaces any earlier mapping. Close unmaps and drops the
 * descriptor, and Open and the destructor both call it. Until Open succeeds, Read returns false.
 */
#include "platform/registry_shm.h"

#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsl::reg {

void ChangeWatch::Open(const std::string& shmFile)
{
    Close();
    fd_.Reset(::open(shmFile.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sb;
    // A file shorter than both copies leaves nothing mapped, so every Read returns false.
    if (!fd_ || ::fstat(fd_.fd(), &sb) != 0 || sb.st_size < off_t(kMapped)) {
        Close();
        return;
    }
    void* p = ::mmap(nullptr, kMapped, PROT_READ, MAP_SHARED, fd_.fd(), 0);
    if (p == MAP_FAILED) {
        Close();
        return;
    }
    map_ = static_cast<const std::uint32_t*>(p);
}

void ChangeWatch::Close()
{
    if (map_)
        ::munmap(const_cast<std::uint32_t*>(map_), kMapped);
    fd_.Close();
    map_ = nullptr;
}

bool ChangeWatch::Read(Token& token) const
{
    if (!map_)
        return false;
    Token second;
    for (std::size_t i = 0; i < token.size(); ++i)
        token[i] = __atomic_load_n(&map_[i], __ATOMIC_RELAXED);
    // Copy 1 is loaded before the fence and copy 2 after it, so the comparison below only passes
    // when the header was not being rewritten.
    std::atomic_thread_fence(std::memory_order_acquire);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = __atomic_load_n(&map_[12 + i], __ATOMIC_RELAXED);
    bool initialised = (token[3] & 0xFF) != 0; // isInit, the first byte after iChange
    return initialised && token == second;
}

} // namespace tsl::reg
