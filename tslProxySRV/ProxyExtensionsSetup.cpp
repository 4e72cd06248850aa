/*
 * Wires the proxy's optional parts into the Extensions table: offline LIST, the statistics trap
 * receiver and the item list update thread. The items semaphore, the statistics log and the item
 * list update are process-wide objects created on first use and never freed. The same semaphore
 * goes to the update and to every offline LIST, so a list is never replaced while it is read. The
 * installed callbacks reach ItemListUpdate only when they are called, so the update is built from
 * the settings of that moment on the first call.
 */
#include "tslProxySRV/ProxyExtensionsSetup.h"

#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/OfflineList.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"

CSemaphore& ItemsSemaphore()
{
    static auto* semaphore = new CSemaphore(1, 1);
    return *semaphore;
}

CLogSNMP& StatisticsLog()
{
    static auto* log = new CLogSNMP();
    return *log;
}

CItemListUpdate& ItemListUpdate()
{
    static CItemListUpdate* update = [] {
        // A heap object, so the context pointer handed to the update stays valid for the life of
        // the process.
        static auto* context = new CSessionLogContext();
        context->tag().SetContext('U');
        const ProxySettings& s = Settings();
        const ProgramIdentity& me = Program();
        UpdateSetup setup;
        setup.cachePath = ResolveCachePath();
        setup.serverName = s.ServerName;
        setup.serverPort = static_cast<std::uint16_t>(s.ServerPort);
        setup.internalName = me.name;
        for (int i = 0; i < 4; ++i)
            setup.version[i] = me.version[i];
        setup.log = &MainLog();
        setup.updateContext = &context->get();
        setup.itemsSemaphore = &ItemsSemaphore();
        // Server times the update learns are published to the process-wide value that sessions
        // read.
        setup.publishServerTime = [](std::uint64_t t) { SetServerDbTime(t); };
        auto* u = new CItemListUpdate(std::move(setup));
        u->SetServerDbTime(GetServerDbTime()); // the run step's own greeting, when it had one
        return u;
    }();
    return *update;
}

namespace {

void OfflineList(ClientSession& session)
{
    OfflineListReplies replies;
    // These lambdas hold the session by reference; they are used only during the ServeOfflineList
    // call, which returns before OfflineList does.
    replies.sendLine = [&](std::string_view line) {
        std::string text(line);
        text += "\r\n";
        session.Transmit(text.data(), text.size());
    };
    replies.reply = [&](int code, std::string_view text) { session.ReplyCode(code, text); };
    replies.replyCode = [&](int code) { session.ReplyCode(code); };

    OfflineListSetup setup;
    setup.cachePath = ResolveCachePath();
    setup.itemsSemaphore = &ItemsSemaphore();
    setup.isCacheValid = [] { return ItemListUpdate().IsCacheValid(); };
    // A LIST that is waiting for a valid cache also gives up when only the listener is stopping.
    setup.stopping = [] { return ServiceStopFlag().load() != 0 || ClientSession::StopRequested(); };
    setup.log = &MainLog();
    setup.context = &session.LogContext();
    // Session arguments 0 to 2 are the container path, the language and the flags, in the order of
    // OfflineListRequest's fields.
    ServeOfflineList({session.Arg(0), session.Arg(1), session.Arg(2), session.DefaultLanguage()}, replies, setup);
}

int StatisticsThread(int port)
{
    const ProxySettings& s = Settings();
    TrapReceiverSetup setup;
    setup.port = static_cast<std::uint16_t>(port);
    setup.stopFlag = &ServiceStopFlag();
    setup.log = &StatisticsLog();
    setup.settings = {s.StatisticPath, s.StatisticName, s.StatisticCmd, s.StatisticFormat, s.StatisticSize};
    // Errors are swallowed so that a failing main log cannot end the statistics thread.
    setup.reportLogError = [](const std::string& text) {
        try {
            MainLog().Error("%s", text);
        } catch (...) {
        }
    };
    return TrapReceiver(setup);
}

} // namespace

void InstallProxyExtensions()
{
    ProxyExtensions& e = Extensions();
    e.noteServerTime = [](std::uint64_t t) { ItemListUpdate().NoteServerTime(t); };
    e.offlineList = OfflineList;
    e.statisticsThread = StatisticsThread;
    // The caller always gets 0, whatever UpdateThread did.
    e.updateThread = [] {
        ItemListUpdate().UpdateThread();
        return 0;
    };
    e.stopUpdate = [] { ItemListUpdate().StopUpdate(); };
}
