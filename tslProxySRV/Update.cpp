/*
 * Keeps the proxy's cached item lists in step with the central server from one update thread.
 * UpdateThread reads $$valid.txt for the time of the last install, then runs passes. RunPass
 * greets the server for its database time. When that time is later than the last install,
 * FetchItemList downloads every container's list depth first into temporary files, and Install
 * renames them while holding the items semaphore and rewrites $$valid.txt. NoteServerTime and
 * StopUpdate set atomic flags under waitLock_ and notify wake_, which cuts the thread's pauses
 * short. downloads_ collects the pass's temporary files until they are installed or deleted.
 */
#include "tslProxySRV/Update.h"

#include "platform/atomicfile.h"
#include "platform/fd.h"
#include "platform/filetime.h"
#include "platform/format.h"
#include "platform/winerror.h"
#include "tslCommon/ItemsIO.h"
#include "tslCommon/Paths.h"
#include "tslCommon/TSLError.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZEL;

namespace proxy {

namespace {

constexpr int kLevelError = 2, kLevelWarning = 3, kLevelInfo = 4, kLevelDebug = 5;
// The length of a full $$valid.txt as WriteValidFile writes it: 2 + 10 date + 1 + 8 time + 1
// newline = 22 bytes.
constexpr std::size_t kValidLength = 22; // "U YYYY-MM-DD hh:mm:ss\n"

// One unsigned decimal field of exactly `digits` digits, at most `max`.
bool Field(std::string_view& text, std::size_t digits, int min, int max, int& out)
{
    // from_chars reads exactly `digits` characters and must consume them all, so "20x4" fails. A
    // leading '-' parses, but the result falls below every min used here.
    if (text.size() < digits)
        return false;
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, v);
    if (ec != std::errc() || end != text.data() + digits || v < min || v > max)
        return false;
    out = v;
    text.remove_prefix(digits);
    return true;
}

bool Literal(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// The folder of a container path below the cache folder: the path without its leading separator.
std::string Relative(const std::string& path)
{
    // Strips every leading '/' or '\\'. "/a/b/" becomes "a/b/", and "/" becomes "", so the root
    // maps to the cache folder itself.
    std::size_t skip = 0;
    while (skip < path.size() && (path[skip] == '/' || path[skip] == '\\'))
        ++skip;
    return path.substr(skip);
}

bool IsLeafClass(const std::string& cls)
{
    // Items of these classes get no folder and no fetch of their own in FetchItemList.
    return cls == "fil" || cls == "nil" || cls == "obj" || cls == "srv";
}

} // namespace

std::int64_t ParseValidText(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The fields are read in order, and any text after the seconds (such as the newline, which
    // ReadValidFile turns into '.') is ignored. The per-field ranges let "2021-02-30" through, so
    // the calendar step has to reject it.
    if (!Literal(text, 'U') || !Literal(text, ' ') || !Field(text, 4, 1601, 9999, year) || !Literal(text, '-') ||
        !Field(text, 2, 1, 12, month) || !Literal(text, '-') || !Field(text, 2, 1, 31, day) || !Literal(text, ' ') ||
        !Field(text, 2, 0, 23, hour) || !Literal(text, ':') || !Field(text, 2, 0, 59, minute) || !Literal(text, ':') ||
        !Field(text, 2, 0, 59, second))
        return -1;
    return tsl::UtcCalendarSeconds(year, month, day, hour, minute, second).value_or(-1);
}

std::string UtcText(std::int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    // An empty string comes back when gmtime_r fails, or when strftime returns 0 because the text
    // does not fit in 32 bytes.
    if (!gmtime_r(&t, &tm))
        return std::string();
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(text, n);
}

// ownGuard_ is built only when no shared guard is given. Members are initialized in declaration
// order, so setup_ is already moved in when ownGuard_ reads it, and guard_ sees the finished
// ownGuard_.
CItemListUpdate::CItemListUpdate(UpdateSetup setup)
    : setup_(std::move(setup)), ownGuard_(setup_.logGuard ? nullptr : std::make_unique<ZEL::CLogGuard>(*setup_.log)),
      guard_(setup_.logGuard ? setup_.logGuard : ownGuard_.get())
{
    // A stop ends a connect of the update within a second, as it ends its pauses.
    if (!setup_.access.keepConnecting)
        setup_.access.keepConnecting = [this] { return !IsStopping(); };
}

void CItemListUpdate::SetServerDbTime(std::uint64_t fileTime)
{
    // The value is stored even when it is older than the current one, unlike NoteServerTime, which
    // only moves it forward.
    serverDbTime_.store(fileTime, std::memory_order_release);
    if (setup_.publishServerTime)
        setup_.publishServerTime(fileTime);
}

bool CItemListUpdate::StopUpdate()
{
    bool old;
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        // The flag is set under waitLock_ so that a Pause which has just checked its predicate
        // cannot miss the notify. Every call after the first returns true.
        old = stop_.exchange(true);
    }
    wake_.notify_all();
    return old;
}

void CItemListUpdate::NoteServerTime(std::uint64_t fileTime, const ZEL::CLogContext* context)
{
    const std::int64_t seconds = tsl::FileTimeToUnix(fileTime);
    // Times are compared in whole seconds, so a file time that is later only within the same
    // second does not count. A failed compare_exchange_weak reloads `stored`: a concurrent equal
    // or later value ends the loop, and a spurious failure just retries. Only the winning thread
    // publishes.
    std::uint64_t stored = serverDbTime_.load(std::memory_order_acquire);
    bool later = false;
    while (seconds > tsl::FileTimeToUnix(stored)) {
        if (serverDbTime_.compare_exchange_weak(stored, fileTime, std::memory_order_acq_rel)) {
            later = true;
            if (setup_.publishServerTime)
                setup_.publishServerTime(fileTime);
            break;
        }
    }
    // Without a newer time, a pass is forced only while the cache is invalid and no force is
    // pending, so repeated greetings write one line rather than one each.
    if (later) {
        LogPlain(context, kLevelInfo, "Update forced by timestamp");
    } else if (!valid_.load(std::memory_order_acquire) && !forced_.load(std::memory_order_acquire)) {
        LogPlain(context, kLevelInfo, "Update forced by invalid state");
    } else {
        return;
    }
    {
        // forced_ is set under waitLock_ for the same reason as stop_. It wakes WaitAnHour; the
        // greeting and download pauses ignore it.
        std::lock_guard<std::mutex> lock(waitLock_);
        forced_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

void CItemListUpdate::Pause(std::chrono::milliseconds ms, bool wakeOnForced)
{
    // A pause hook replaces the real wait entirely, so stop and force shorten it only through the
    // callers' checks between steps.
    if (setup_.pause) {
        setup_.pause(ms);
        return;
    }
    std::unique_lock<std::mutex> lock(waitLock_);
    wake_.wait_for(lock, ms, [&] { return stop_.load() || (wakeOnForced && forced_.load()); });
}

std::string CItemListUpdate::LocalFolder(const std::string& path) const
{
    return setup_.cachePath + Relative(path);
}

void CItemListUpdate::ReadValidFile()
{
    const std::string file = setup_.cachePath + kValidFile;
    tsl::UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = in.fd();
    if (!in) {
        LogU(kLevelWarning, "Update: $$valid.txt not available");
        return;
    }
    // The extra zeroed byte lets strnlen end the text even after a full read. A longer file is
    // read only up to 22 bytes.
    char buffer[kValidLength + 1] = {};
    std::size_t got = 0;
    // Repeats on short reads and EINTR, and stops early at end of file with whatever arrived.
    while (got < kValidLength) {
        const ssize_t n = read(fd, buffer + got, kValidLength - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LogU(kLevelError, "Update: read file $$valid.txt error %d", tsl::LastWinError());
            return;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    in.Close();
    // Only printable bytes reach the log, up to the first zero byte.
    std::string text(buffer, strnlen(buffer, kValidLength));
    // The parse runs on this cleaned text, so a control or non-ASCII byte inside the date becomes
    // '.' and makes the parse fail.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7F)
            c = '.';
    const std::int64_t when = ParseValidText(text);
    // A malformed file, like a missing one, leaves valid_ false and lastUpdate_ 0, so the first
    // pass fetches for any server time after 1970.
    if (when < 0) {
        LogU(kLevelError, "Update: format $$valid.txt (%s) error", text);
        lastUpdate_ = 0;
        return;
    }
    LogU(kLevelDebug, "Update: file $$valid.txt (%s)", text);
    lastUpdate_ = when;
    valid_.store(true, std::memory_order_release);
}

void CItemListUpdate::UpdateThread()
{
    ReadValidFile();
    // RunPass returns false only when stopped while greeting, which skips the closing line.
    while (!IsStopping()) {
        try {
            if (!RunPass())
                return;
        } catch (const std::exception& e) {
            // Nothing of a failed pass is installed; the thread goes on with the next hour.
            LogU(kLevelError, "Update from tessaline Server database aborted: %s", e.what());
            // The aborted pass's downloads are deleted. If Install threw, RunPass has already
            // released the semaphore.
            DeleteDownloads();
            WaitAnHour();
        }
    }
    LogU(kLevelInfo, "Update thread stopped");
}

bool CItemListUpdate::Greet(std::uint64_t& databaseTime)
{
    CtslAccess client(setup_.serverName, setup_.serverPort, setup_.access);
    const std::string helo = tsl::Format("HELO %s V%d.%d.%d.%d", setup_.internalName, setup_.version[0],
                                         setup_.version[1], setup_.version[2], setup_.version[3]);
    const char* server = setup_.serverName.c_str();
    const int port = setup_.serverPort;
    // Retries until connected or stopped. Logging: n = 1 and 10..25 warn, 26..29 log errors, and
    // the rest stay silent. Waits are 1 s up to n = 10, 10 s for 11..16, 60 s for 17..26, 300 s
    // for 27..30, then 900 s. Resetting n to 30 makes every later round n = 31: silent, with 900 s
    // waits.
    for (int n = 1;; ++n) {
        if (client.SendCommand(helo) == 0)
            break;
        client.Close();
        if (n == 1 || (n >= 10 && n <= 25))
            LogU(kLevelWarning, "Update has no access to tessaline server '%s:%d', try it again", server, port);
        else if (n >= 26 && n <= 28)
            LogU(kLevelError, "Update has no access to tessaline server '%s:%d'", server, port);
        else if (n == 29)
            LogU(kLevelError, "Update has no access to tessaline server '%s:%d', stopp logging this error", server,
                 port);
        int wait = 1;
        if (n > 30) {
            wait = 900;
            n = 30;
        } else if (n >= 27) {
            wait = 300;
        } else if (n >= 17) {
            wait = 60;
        } else if (n >= 11) {
            wait = 10;
        }
        // Waits in 1 s steps, so a stop ends the wait within a second; a force does not cut it
        // short.
        for (int step = 0; step < wait; ++step) {
            if (IsStopping()) {
                LogU(kLevelWarning, "Update stopped while waiting for tessaline server connection");
                return false;
            }
            Pause(std::chrono::seconds(1), false);
        }
    }
    LogU(kLevelDebug, "Update connected to tessaline server '%s:%d'", server, port);
    databaseTime = client.GetDatabaseTime();
    return true;
}

bool CItemListUpdate::RunPass()
{
    LogU(kLevelDebug, "Update database structure initiated");
    // A change noted from here on is fetched by the next pass.
    forced_.store(false, std::memory_order_release);

    std::uint64_t passTime = 0;
    if (!Greet(passTime))
        return false;
    SetServerDbTime(passTime);
    const std::int64_t passSeconds = tsl::FileTimeToUnix(passTime);
    LogU(kLevelDebug, "LastChange = %s UTC; LastUpdate=%s UTC", UtcText(passSeconds), UtcText(LastUpdateTime()));

    // A database time not after the last install skips the fetch. Without a valid file, lastUpdate
    // is 0.
    if (passSeconds <= LastUpdateTime()) {
        LogU(kLevelDebug, "Update is not necessary");
    } else if (FetchItemList("/") < 0) {
        LogU(kLevelError, "Update from tessaline Server database aborted");
        DeleteDownloads();
    } else {
        LogU(kLevelInfo, "Update from tessaline Server database successful");
        // A non-zero Lock result is treated as the timeout. Install runs only while the semaphore
        // is held; the catch releases it before rethrowing.
        if (setup_.itemsSemaphore->Lock(setup_.lockTimeoutMs)) {
            // Nothing is installed; the next pass fetches the whole tree again.
            LogU(kLevelError, "Update timeout while locking");
            LogU(kLevelError, "Update from tessaline Server database aborted");
            DeleteDownloads();
        } else {
            try {
                Install(passSeconds);
            } catch (...) {
                setup_.itemsSemaphore->Unlock();
                throw;
            }
            setup_.itemsSemaphore->Unlock();
        }
    }
    // A stop skips the hourly wait, and the loop in UpdateThread then ends.
    if (IsStopping())
        return true;

    WaitAnHour();
    return true;
}

void CItemListUpdate::WaitAnHour()
{
    LogU(kLevelInfo, "Update next try in 1 hour");
    // 360 steps of 10 s make up the hour. Each step checks stop and force, and the pause itself
    // wakes on either.
    for (int step = 0; step < 360; ++step) {
        if (IsStopping() || IsForced())
            break;
        Pause(std::chrono::seconds(10), true);
    }
}

void CItemListUpdate::DeleteDownloads()
{
    // Failed deletions are only logged; the list is cleared in every case.
    for (const std::string& file : downloads_) {
        if (unlink(file.c_str()) != 0)
            LogU(kLevelError, "Update failed deleting %s with error %d", file, tsl::LastWinError());
    }
    downloads_.clear();
}

void CItemListUpdate::Install(std::int64_t updateTime)
{
    for (const std::string& file : downloads_) {
        // Only the file name changes; the folders keep their names whatever they hold.
        const std::string target = file.substr(0, file.size() - (sizeof kTempFile - 1)) + kItemsFile;
        // Drops the 14 characters of kTempFile: "/cache/a/$$itemstmp.xml" becomes
        // "/cache/a/$$items.xml". A failed rename is logged, and the pass still counts as
        // installed below.
        if (const int err = tsl::MoveFileOver(file, target))
            LogU(kLevelError, "Update failed renameing %s to %s with error %d", file, target,
                 tsl::WinErrorFromErrno(err));
    }
    downloads_.clear();
    // lastUpdate_ is set first and valid_ last. A failed write of $$valid.txt is only logged, so a
    // restart reads whatever the file still holds.
    lastUpdate_ = updateTime;
    WriteValidFile(updateTime);
    valid_.store(true, std::memory_order_release);
}

void CItemListUpdate::WriteValidFile(std::int64_t updateTime)
{
    // Replaced whole, so a reader never sees half a line.
    tsl::AtomicFile file;
    if (int err = file.Create(setup_.cachePath + kValidFile)) {
        LogU(kLevelError, "CreateFile $$valid.txt error %d", tsl::WinErrorFromErrno(err));
        return;
    }
    // "U ", 19 characters and a newline give the 22 bytes that ReadValidFile reads.
    int err = file.Write("U " + UtcText(updateTime) + "\n");
    if (err == 0)
        err = file.Commit();
    if (err != 0)
        LogU(kLevelError, "WriteFile $$valid.txt error %d", tsl::WinErrorFromErrno(err));
}

int CItemListUpdate::FetchItemList(const std::string& path)
{
    const char* server = setup_.serverName.c_str();
    const int port = setup_.serverPort;
    // Path "/a/" gives "GETF /a/$$items.xml en \r\n" and the local file <cache>a/$$itemstmp.xml.
    const std::string command = "GETF " + path + kItemsFile + " en \r\n";
    const std::string folder = LocalFolder(path);
    const std::string local = folder + kTempFile;
    {
        // The client exists only in this block, so it is destroyed before the list is parsed and
        // the children are fetched.
        CtslAccess client(setup_.serverName, setup_.serverPort, setup_.access);
        // At most five attempts with 2 s pauses between them. The fifth failure returns before
        // another pause, and a stop is checked only between attempts.
        for (int attempt = 1;; ++attempt) {
            if (client.SendCommand(command) == 0)
                break;
            client.Close();
            if (attempt == 1)
                LogPlain(nullptr, kLevelWarning, "Update has no access to tessaline server '%s:%d', try it again",
                         server, port);
            if (attempt == 5) {
                LogPlain(nullptr, kLevelWarning, "Update has no access to tessaline server '%s:%d', abort", server,
                         port);
                return -1;
            }
            if (IsStopping())
                return -1;
            Pause(std::chrono::seconds(2), false);
        }
        LogPlain(nullptr, kLevelDebug, "Update connected to tessaline server '%s:%d' asking '%s'", server, port,
                 command);
        CreateDirectories(local, true);
        if (const int rc = client.ReceiveFile(local); rc != 0) {
            LogPlain(nullptr, kLevelError, "Update has no accesss to '%s\\$$items.xml'; Error %d,%d: %s",
                     ZEL::EscapeLogText(path), rc, client.GetErrorCode(), ZEL::EscapeLogText(client.GetErrorText()));
            return -1;
        }
    }
    // Recorded only after a complete receive. From here on, any failure at this level or deeper
    // leaves the file for RunPass to delete.
    downloads_.push_back(local);

    CItemList list;
    try {
        list.Load(folder, kTempFile);
    } catch (const CTSLError&) {
        LogPlain(nullptr, kLevelError, "Update can't read '%s/$$itemstmp.xml'", path);
        return -1;
    } catch (const std::exception&) {
        LogPlain(nullptr, kLevelError, "Update can't read '%s/$$itemstmp.xml'", path);
        return -1;
    }
    // Each non-leaf item whose name IsSafeClientPath accepts gets its own folder and a recursive
    // fetch. The first failure at any depth returns -1 all the way up.
    for (const CItemInfo* item = list.First(); item; item = list.Next()) {
        if (IsLeafClass(item->GetItemClass()) || !IsSafeClientPath(item->GetFsName(), ClientPathKind::Name))
            continue;
        const std::uint32_t rc = CreateDirectories(folder + item->GetFsName() + "/");
        // An existing folder is accepted, since a pass may run over a cache that is already built.
        if (rc != 0 && rc != tsl::ERROR_ALREADY_EXISTS)
            return -1;
        if (FetchItemList(path + item->GetFsName() + "/") < 0)
            return -1;
    }
    return 0;
}

} // namespace proxy
