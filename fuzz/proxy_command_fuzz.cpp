// The proxy's reading of a client's command line and the answers it gives while the central
// server is away (HELO, GETF from the file cache, LIST from the cached lists, USEV, the relayed
// verbs): whatever a client sends, the session ends, every answer begins with a reply code, and
// no file outside the cache reaches the client.
// Input: one byte (bit 0: the greeting scrambles), then the bytes the client sends after the
// greeting, scrambled with the greeting's increment and key as a client does.
#include "fuzz/scratch_file.h"
#include "peers/tslsimtree/TreeBuilder.h"
#include "tslProxySRV/ClientSession.h"
#include "tslProxySRV/ObjectBlock.h"
#include "tslProxySRV/OfflineList.h"
#include "tslProxySRV/ProxyLog.h"
#include "tslProxySRV/ProxyRun.h"
#include "tslProxySRV/ProxySettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

using namespace proxy;

namespace {

namespace fs = std::filesystem;

// The body of a file beside the cache (and of the proxy's own file in it): a session that
// serves it has left its root. A leak is judged by this body, never by a name: the proxy's
// refusals repeat the paths they are given ("550 3 \\secret.txt"), and the fuzzer learns what
// the harness compares. The body is longer than any command the proxy reads (255 bytes), so no
// answer can carry it back from the command itself.
const std::string& SecretBody()
{
    static const std::string body = [] {
        std::string b;
        std::uint32_t x = 0x9E3779B9u;
        while (b.size() < 1024) {
            x = x * 1664525u + 1013904223u;
            b += static_cast<char>('A' + (x >> 24) % 26);
        }
        return b;
    }();
    return body;
}

// The cached item lists and objects, signed as the central server writes them.
constexpr const char* kTree = R"(item / ROT ROT name.de=Router name.en=Routers
item / PRX PRX name.de=Proxies
item / obj top.xml name.de=Oben name.en=Top
item / obj old.xml name.de=Alt deleted
item /ROT/ srv r1.xml name.de=Produktiv name.en=Productive production
item /ROT/ srv r2.xml name.de=Test development
item /ROT/ SUB sub name.de=Unter name.en=Below
item /PRX/ fil a.txt name.de=A
object /ROT/r1.xml class=srv
object /ROT/r2.xml class=srv state=D
)";

// LIST offline from the cache as a run serves it, with the cache taken as valid: the run's
// update, which would find it so, never starts here.
class OfflineServices final : public SessionServices {
public:
    void OfflineList(ClientSession& session) override
    {
        OfflineListRequest request;
        request.path = session.Arg(0);
        request.language = session.Arg(1);
        request.flags = session.Arg(2);
        request.defaultLanguage = session.DefaultLanguage();
        OfflineListReplies replies;
        replies.sendLine = [&session](std::string_view line) { session.Transmit(std::string(line) + "\r\n"); };
        replies.reply = [&session](int code, std::string_view text) { session.ReplyFormat(code, "%s", text); };
        replies.replyCode = [&session](int code) { session.ReplyCode(code); };
        OfflineListSetup setup;
        setup.cachePath = ResolveCachePath();
        setup.itemsSemaphore = &semaphore_;
        setup.isCacheValid = [] { return true; };
        setup.stopping = [] { return false; };
        setup.log = &MainLog().Unguarded();
        setup.logGuard = &MainLog().Guard();
        setup.context = &session.LogContext();
        ServeOfflineList(request, replies, setup);
    }

private:
    ZEL::CSemaphore semaphore_{1, 1};
};

struct Proxy {
    int refusing = -1; // a bound port that never listens: the central server is away
    std::shared_ptr<SessionServices> services = std::make_shared<OfflineServices>();

    Proxy()
    {
        const fs::path root = fuzzfile::ScratchFolder();
        const fs::path cache = root / "cache";
        try {
            tslsimtree::BuildTree(kTree, cache);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cache tree: %s\n", e.what());
            std::abort();
        }
        fs::create_directories(cache / "ROT" / "$$DEV");
        fs::create_directories(root / "logs");
        fuzzfile::WriteScratch("<object id=\"R1\"/>", "cache/ROT/R1.XML");
        fuzzfile::WriteScratch("<object id=\"R1\" dev=\"1\"/>", "cache/ROT/$$DEV/R1.XML");
        fuzzfile::WriteScratch(SecretBody(), "secret.txt");
        fuzzfile::WriteScratch(SecretBody(), "cache/$$valid.txt"); // the proxy's own file is never served

        auto& log = MainLog();
        log.SetPath((root / "logs").string());
        log.SetFileName("proxy-fuzz.log");
        log.SetEncoding(1);
        log.SetLevel(6);
        log.SetMaxSize(256 * 1024); // the lines of a long run rotate
        log.Open();

        refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (refusing < 0 || ::bind(refusing, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(refusing, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        ProxySettings& s = Settings();
        s.ServerName = "127.0.0.1";
        s.ServerPort = ntohs(addr.sin_port);
        s.CachePath = cache.string();

        ProxyObjectBlock& block = ObjectBlock();
        block.Clear();
        block.size = static_cast<std::int32_t>(kObjectBlockSize);
        block.valid = 1;
        block.serverVersion = "V3.1.0.777";
        block.serverName = "CopiedServer";
        block.greetingNumber = 42;

        SessionTiming timing;
        timing.firstCommandWaitSec = 1;
        timing.upstreamRetryPauseMs = 0;
        timing.connectWaitMs = 1000;
        timing.relayIdleMs = 100;
        timing.fillIdleSec = 1;
        timing.drainMs = 100;
        timing.nowSeconds = [] { return std::int64_t(1000); }; // the first failure holds the proxy offline
        SetSessionTiming(timing);
    }
};

// The rolling scrambler of the line protocol, written from its rule.
void Scramble(std::string& bytes, std::uint32_t increment, std::uint32_t key)
{
    if (increment == 0)
        return;
    std::uint32_t state = key;
    for (char& c : bytes) {
        const auto cipher = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ (state & 0xFF));
        c = static_cast<char>(cipher);
        state += increment + cipher;
    }
}

// libFuzzer's time-out alarm interrupts the harness's own calls: they are made again, and a
// wait goes on for what is left of it.
ssize_t ReadOnce(int fd, void* buffer, std::size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

bool WriteWhole(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// False when nothing came within the wait.
bool WaitReadable(int fd, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::string ReadAll(int fd)
{
    std::string all;
    char buffer[65536];
    for (;;) {
        if (!WaitReadable(fd, 20000))
            std::abort(); // the session neither answers nor ends
        const ssize_t n = ReadOnce(fd, buffer, sizeof buffer);
        if (n <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Proxy* proxy = new Proxy; // sessions may log until the process ends
    if (size == 0 || size > 60000)   // a command fits one socket buffer
        return 0;
    ObjectBlock().scrambled = data[0] & 1;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    ConnectionRecord record;
    record.socket = tsl::net::Socket(fds[0]);
    record.address = 0x7F000001;
    record.port = 40000;
    record.number = 1;
    std::thread session([&record, services = proxy->services] { ClientThread(std::move(record), *services); });

    // The greeting, then the command scrambled with its increment and key.
    std::string greeting;
    char c = 0;
    while (greeting.size() < 200 && ReadOnce(fds[1], &c, 1) == 1) {
        greeting += c;
        if (c == '\n')
            break;
    }
    unsigned long increment = 0, key = 0;
    char version[64] = {0};
    if (!greeting.starts_with("200 tslServer ") ||
        std::sscanf(greeting.c_str() + 14, "%63s %lu,%lu", version, &increment, &key) != 3)
        std::abort();
    std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
    Scramble(command, static_cast<std::uint32_t>(increment), static_cast<std::uint32_t>(key));
    if (!WriteWhole(fds[1], command))
        std::abort();
    ::shutdown(fds[1], SHUT_WR);
    std::string answer = ReadAll(fds[1]);
    session.join();
    ::close(fds[1]);

    // The answer, descrambled.
    std::uint32_t state = static_cast<std::uint32_t>(key);
    if (increment != 0) {
        for (char& b : answer) {
            const auto cipher = static_cast<std::uint8_t>(b);
            b = static_cast<char>(cipher ^ (state & 0xFF));
            state += static_cast<std::uint32_t>(increment) + cipher;
        }
    }
    if (answer.find(SecretBody()) != std::string::npos)
        std::abort(); // a file outside the cache, or the proxy's own, reached the client
    if (!answer.empty() &&
        (answer.size() < 4 || !std::isdigit(static_cast<unsigned char>(answer[0])) ||
         !std::isdigit(static_cast<unsigned char>(answer[1])) || !std::isdigit(static_cast<unsigned char>(answer[2]))))
        std::abort(); // every answer begins with its reply code
    return 0;
}
