#include "tslProxySRV/ProxyParts.h"

#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/OfflineList.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"
#include "tslProxySRV/SnmpStatistics.h"
#include "tslProxySRV/Update.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

// One count, shared by the update's installer and the LIST readers.
CSemaphore& ItemsSemaphore()
{
    static auto* semaphore = new CSemaphore(1, 1);
    return *semaphore;
}

const ZEL::CLogContext& UpdateContext()
{
    static auto* context = [] {
        auto* c = new CSessionLogContext();
        c->tag().SetContext('U');
        return c;
    }();
    return context->get();
}

// Every update object ever made; never destroyed, since an update thread may outlive its run.
std::mutex g_partsLock;
std::vector<CItemListUpdate*>& Updates()
{
    static auto* updates = new std::vector<CItemListUpdate*>();
    return *updates;
}

CLogSNMP& StatisticsLog()
{
    static auto* log = new CLogSNMP();
    return *log;
}

} // namespace

void InstallProxyParts(const ProxyPartsTiming& timing)
{
    const ProxySettings& s = Settings();
    UpdateSetup setup;
    setup.cachePath = ResolveCachePath();
    setup.serverName = s.ServerName;
    setup.serverPort = static_cast<std::uint16_t>(s.ServerPort);
    setup.internalName = Program().name;
    for (int i = 0; i < 4; ++i)
        setup.version[i] = Program().version[i];
    setup.log = &MainLog();
    setup.updateContext = &UpdateContext();
    setup.itemsSemaphore = &ItemsSemaphore();
    auto* update = new CItemListUpdate(setup);
    update->SetServerDbTime(GetServerDbTime());
    {
        std::lock_guard<std::mutex> guard(g_partsLock);
        Updates().push_back(update);
    }

    ProxyExtensions& ext = Extensions();
    ext.noteServerTime = [update](std::uint64_t t) {
        RaiseServerDbTime(t);
        update->NoteServerTime(t);
    };
    ext.updateThread = [update] {
        update->UpdateThread();
        return 0;
    };
    ext.stopUpdate = [update] { update->StopUpdate(); };
    const std::string cache = setup.cachePath;
    ext.offlineList = [update, cache](ClientSession& session) {
        OfflineListRequest request;
        request.path = session.Arg(0);
        request.language = session.Arg(1);
        request.flags = session.Arg(2);
        request.defaultLanguage = session.DefaultLanguage();
        OfflineListReplies replies;
        replies.sendLine = [&session](std::string_view line) {
            std::string text(line);
            text += "\r\n";
            session.Transmit(text.data(), text.size());
        };
        replies.reply = [&session](int code, std::string_view text) { session.ReplyFormat(code, "%s", text); };
        replies.replyCode = [&session](int code) { session.ReplyCode(code); };
        OfflineListSetup listSetup;
        listSetup.cachePath = cache;
        listSetup.itemsSemaphore = &ItemsSemaphore();
        listSetup.isCacheValid = [update] { return update->IsCacheValid(); };
        listSetup.stopping = [] { return ServiceStopFlag().load() != 0; };
        listSetup.log = &MainLog();
        listSetup.context = &session.LogContext();
        ServeOfflineList(request, replies, listSetup);
    };
    StatisticSettings stats;
    stats.path = s.StatisticPath;
    stats.name = s.StatisticName;
    stats.command = s.StatisticCmd;
    stats.format = s.StatisticFormat;
    stats.sizeKb = s.StatisticSize;
    const int waitMs = timing.statisticsWaitMs;
    ext.statisticsThread = [stats, waitMs](int port) {
        TrapReceiverSetup setup;
        setup.port = static_cast<std::uint16_t>(port);
        setup.stopFlag = &ServiceStopFlag();
        setup.log = &StatisticsLog();
        setup.settings = stats;
        setup.reportLogError = [](const std::string& text) { MainLog().Error("%s", text); };
        setup.waitMs = waitMs;
        return TrapReceiver(setup);
    };
}
