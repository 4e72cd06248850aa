// What one run of the proxy owns: the item-list update, offline LIST answering and the trap
// receiver. Run makes it, hands it to the listener and to each session, and the worker threads
// hold it too, so that every thread reaches only objects that live at least as long as it does.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace proxy {

class ClientSession;
class CItemListUpdate;

// What a session reaches beyond its own connections. This base answers without an update: a
// greeting's time only raises the shared database time, and LIST offline finds no list.
class SessionServices {
public:
    virtual ~SessionServices() = default;
    // A greeting's database time (every upstream connection).
    virtual void NoteServerTime(std::uint64_t fileTime);
    // LIST while the central server is away.
    virtual void OfflineList(ClientSession& session);
};

// The services of a run without an update (tests of the sessions alone); never destroyed.
std::shared_ptr<SessionServices> PlainSessionServices();

// A run with the item-list update in the cache and the statistics receiver, made from the
// settings in force.
class ProxyRun : public SessionServices {
public:
    struct Timing {
        int statisticsWaitMs = 5000; // the trap receiver's wait between stop-flag checks
    };

    explicit ProxyRun(const Timing& timing);
    ~ProxyRun() override;
    ProxyRun(const ProxyRun&) = delete;
    ProxyRun& operator=(const ProxyRun&) = delete;

    void NoteServerTime(std::uint64_t fileTime) override;
    void OfflineList(ClientSession& session) override;

    // Thread bodies; the caller's thread holds a reference to this run while one runs.
    int UpdateThread();
    int StatisticsThread(int port);
    // Asks the update thread to end (Run does not wait for it).
    void StopUpdate();

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<CItemListUpdate> update_;
};

} // namespace proxy
