/*
 * Ties one proxy run to the shared process state. The constructor copies the settings in force
 * into the item-list update's setup and into the statistics settings. The session hooks then pass
 * greeting times and offline LIST requests through that update. The base SessionServices only
 * raises the shared time and answers LIST with 550. The item-list semaphore, the update's log
 * context and the statistics log are function-local statics, made once and never freed, so every
 * run and every detached thread shares one of each.
 */
#include "tslProxySRV/ProxyRun.h"

#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/OfflineList.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxySettings.h"
#include "tslProxySRV/ProxyState.h"
#include "tslProxySRV/SnmpStatistics.h"
#include "tslProxySRV/Update.h"

namespace proxy {

namespace {

// The item lists on disk are one set for the process, whichever run's update installs them:
// one count for every installer and LIST reader, never destroyed.
ZEL::CSemaphore& ItemsSemaphore()
{
    static auto* semaphore = new ZEL::CSemaphore(1, 1);
    return *semaphore;
}

const ZEL::CLogContext& UpdateContext()
{
    static auto* context = [] {
        auto* c = new CSessionLogContext();
        // 'U' marks the update's lines in the context column that CMyLogger prints.
        c->tag().SetContext('U');
        return c;
    }();
    return context->get();
}

// One statistics file for the process, as for the item lists.
CLogSNMP& StatisticsLog()
{
    static auto* log = new CLogSNMP();
    return *log;
}

} // namespace

void SessionServices::NoteServerTime(std::uint64_t fileTime)
{
    RaiseServerDbTime(fileTime);
}

void SessionServices::OfflineList(ClientSession& session)
{
    // Without an update there is no list to read, so every offline LIST fails with 550 and names
    // the requested object.
    session.ReplyFormat(550, "Object %s not found", session.Arg(0));
}

std::shared_ptr<SessionServices> PlainSessionServices()
{
    // The shared_ptr lives on the heap and is never freed, so callers get copies of one
    // SessionServices that outlives every session.
    static auto* plain = new std::shared_ptr<SessionServices>(std::make_shared<SessionServices>());
    return *plain;
}

struct ProxyRun::Settings {
    std::string cachePath;
    StatisticSettings statistics;
    int statisticsWaitMs = 5000;
};

ProxyRun::ProxyRun(const Timing& timing) : settings_(std::make_unique<Settings>())
{
    const ProxySettings& s = proxy::Settings();
    UpdateSetup setup;
    // The cache path is resolved once here. OfflineList later uses the copy kept in settings_, so
    // the update and LIST readers use the same folder.
    setup.cachePath = ResolveCachePath();
    setup.serverName = s.ServerName;
    setup.serverPort = static_cast<std::uint16_t>(s.ServerPort);
    setup.internalName = Program().name;
    for (int i = 0; i < 4; ++i)
        setup.version[i] = Program().version[i];
    setup.log = &MainLog().Unguarded();
    setup.logGuard = &MainLog().Guard();
    setup.updateContext = &UpdateContext();
    setup.itemsSemaphore = &ItemsSemaphore();
    // The update's greetings reach the offline greeting and the saved copy too.
    setup.publishServerTime = [](std::uint64_t fileTime) { RaiseServerDbTime(fileTime); };
    settings_->cachePath = setup.cachePath;
    update_ = std::make_unique<CItemListUpdate>(setup);
    // Seeds the update with the database time already learned from earlier greetings.
    update_->SetServerDbTime(GetServerDbTime());

    settings_->statistics.path = s.StatisticPath;
    settings_->statistics.name = s.StatisticName;
    settings_->statistics.command = s.StatisticCmd;
    settings_->statistics.format = s.StatisticFormat;
    settings_->statistics.sizeKb = s.StatisticSize;
    settings_->statisticsWaitMs = timing.statisticsWaitMs;
}

ProxyRun::~ProxyRun() = default;

void ProxyRun::NoteServerTime(std::uint64_t fileTime)
{
    // Raises the process-wide time as the base does, then passes the same time to this run's
    // update.
    RaiseServerDbTime(fileTime);
    update_->NoteServerTime(fileTime);
}

void ProxyRun::OfflineList(ClientSession& session)
{
    OfflineListRequest request;
    request.path = session.Arg(0);
    request.language = session.Arg(1);
    request.flags = session.Arg(2);
    request.defaultLanguage = session.DefaultLanguage();
    OfflineListReplies replies;
    // Each list line goes out raw with CRLF appended. Replies that carry a code go through the
    // session's own reply formatting.
    replies.sendLine = [&session](std::string_view line) {
        std::string text(line);
        text += "\r\n";
        session.Transmit(text.data(), text.size());
    };
    // Passing the text through "%s" keeps any percent signs in it from being read as format
    // directives.
    replies.reply = [&session](int code, std::string_view text) { session.ReplyFormat(code, "%s", text); };
    replies.replyCode = [&session](int code) { session.ReplyCode(code); };
    OfflineListSetup listSetup;
    listSetup.cachePath = settings_->cachePath;
    listSetup.itemsSemaphore = &ItemsSemaphore();
    // The cache is checked when the lambda is called, not when it is set up, so LIST sees the
    // update's state at that moment.
    listSetup.isCacheValid = [this] { return update_->IsCacheValid(); };
    // Reading the list stops early once the service stop flag is nonzero.
    listSetup.stopping = [] { return ServiceStopFlag().load() != 0; };
    listSetup.log = &MainLog().Unguarded();
    listSetup.logGuard = &MainLog().Guard();
    listSetup.context = &session.LogContext();
    ServeOfflineList(request, replies, listSetup);
}

int ProxyRun::UpdateThread()
{
    update_->UpdateThread();
    return 0;
}

void ProxyRun::StopUpdate()
{
    update_->StopUpdate();
}

int ProxyRun::StatisticsThread(int port)
{
    TrapReceiverSetup setup;
    setup.port = static_cast<std::uint16_t>(port);
    setup.stopFlag = &ServiceStopFlag();
    setup.log = &StatisticsLog();
    setup.settings = settings_->statistics;
    // Failures of the statistics log also reach the main log as errors, prefixed by the receiver.
    setup.reportLogError = [](const std::string& text) { MainLog().Error("%s", text); };
    setup.eventSource = kProxyServiceName;
    setup.waitMs = settings_->statisticsWaitMs;
    return TrapReceiver(setup);
}

} // namespace proxy
