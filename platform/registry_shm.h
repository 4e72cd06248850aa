// Watches the WAL-index header that SQLite keeps at the start of a database's "-shm" file, so
// that the registry can tell without SQLite's read lock whether anything was committed since.
#pragma once
#include "platform/fd.h"

#include <array>
#include <cstdint>
#include <string>

namespace tsl::reg {

// Two copies of 48 bytes that every commit of any process rewrites (copy 2 first, then copy 1).
// While both read the same as before, nothing was committed since; a torn read (copies differ)
// tells nothing.
class ChangeWatch {
public:
    using Token = std::array<std::uint32_t, 12>;

    ChangeWatch() = default;
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    ~ChangeWatch() { Close(); }

    void Open(const std::string& shmFile);
    void Close();
    // False when there is nothing to watch or a commit is being written.
    bool Read(Token& token) const;

private:
    static constexpr std::size_t kMapped = 96; // both copies
    UniqueFd fd_;
    const std::uint32_t* map_ = nullptr;
};

} // namespace tsl::reg
