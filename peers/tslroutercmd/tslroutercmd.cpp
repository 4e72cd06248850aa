// tslroutercmd: logs in on a router's control port through CtslDatabase, sends commands and
// prints the router's devices and jobs. The password comes from $TSL_PASSWORD. With --watch
// the model is read first and the router's events of the watch are applied to it with the
// administrator's event rules before it is printed.
// Exit codes: 0 done, 1 connection, login or listing failed, 2 usage, 3 a command was refused,
// 4 the router ended the connection during the run (its QUIT, or the connection was lost).
#include "tslRouterClient/AccessNameSource.h"
#include "tslRouterClient/RouterClient.h"
#include "tslRouterClient/RouterEvents.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace router;

const char kUsage[] = "usage: tslroutercmd [options] [COMMAND WORD...]\n"
                      "  -H HOST            router host (127.0.0.1)\n"
                      "  -p PORT            router control port (required)\n"
                      "  -u USER            router user (password from $TSL_PASSWORD)\n"
                      "  --server HOST:PORT central server for display names and the router name\n"
                      "  --watch MS         list first, then apply the router's events for MS milliseconds\n"
                      "                     after the commands and list the model they leave\n"
                      "  -v                 log the client's steps on stderr\n"
                      "Without a command the router's devices and jobs are listed; with one, the words are\n"
                      "sent as one command line and the listing follows.\n"
                      "Exit codes: 0 done, 1 connection, login or listing failed, 2 usage, 3 the command was\n"
                      "refused, 4 the router ended the connection during the run (QUIT, or the connection lost).\n";

class StderrLog final : public IRouterLog {
public:
    explicit StderrLog(bool on) : on_(on) {}
    void Write(int level, std::string_view text) override
    {
        if (on_ || level == 1)
            std::cerr << "[" << level << "] " << text << "\n";
    }

private:
    bool on_;
};

// Prints each router event on a line of its own and, while a model is set, applies it
// there. Output of the model goes through Print as well, so lines never interleave.
class PrintingOwner final : public IRouterOwner {
public:
    void PostRouterEvent(std::string line) override
    {
        std::string shown = line;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown.rfind("QUIT", 0) == 0)
            quit_ = true;
        std::cout << "event: " << shown << "\n" << std::flush;
        if (model_)
            ApplyRouterEvent(*model_, line);
    }
    void PostBatchProgress(int, long) override {}

    // Events from now on change `model` (none: they are only printed).
    void ApplyTo(CtslRouterModel* model)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        model_ = model;
    }
    // The router's QUIT came, or the connection was lost (the reader's own "QUIT").
    bool QuitSeen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return quit_;
    }
    // Runs `print` between two events.
    template <class F>
    void Print(F print)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        print();
        std::cout << std::flush;
    }

private:
    std::mutex mutex_;
    CtslRouterModel* model_ = nullptr;
    bool quit_ = false;
};

constexpr int kExitRouterEnded = 4;

void PrintItem(const CtslItem& item, int depth)
{
    for (const auto& child : item.Children()) {
        const std::string indent(std::size_t(depth) * 2, ' ');
        if (const auto* device = dynamic_cast<const CtslDevice*>(child.get())) {
            std::cout << indent << ObjectPath(*device) << "  \"" << device->displayName << "\"  "
                      << device->GetStateText(UiLanguage::English) << ", " << device->JobCount() << " jobs\n";
            for (std::size_t i = 0; i < device->JobCount(); ++i) {
                const CtslJob& j = *device->JobAt(i);
                std::cout << indent << "  " << j.name << "  " << j.GetStateText(UiLanguage::English) << "  \""
                          << j.printedName << "\"  " << j.user << "@" << j.host << "  " << j.time << "\n";
            }
        } else if (const auto* sub = dynamic_cast<const CtslItem*>(child.get())) {
            std::cout << indent << ObjectPath(*sub) << "/  \"" << sub->displayName << "\"\n";
            PrintItem(*sub, depth + 1);
        }
    }
}

bool ToNumber(const std::string& text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out <= max;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", user, server;
    unsigned long port = 0, watchMs = 0;
    bool verbose = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-v") {
            verbose = true;
            continue;
        }
        if (a.empty() || a[0] != '-')
            break;
        if (i + 1 >= argc) {
            std::cerr << "tslroutercmd: missing value for " << a << "\n" << kUsage;
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "-H")
            host = v;
        else if (a == "-p" && ToNumber(v, 65535, port))
            ;
        else if (a == "-u")
            user = v;
        else if (a == "--server")
            server = v;
        else if (a == "--watch" && ToNumber(v, 600000, watchMs))
            ;
        else {
            std::cerr << "tslroutercmd: bad option " << a << " " << v << "\n" << kUsage;
            return 2;
        }
    }
    if (port == 0) {
        std::cerr << "tslroutercmd: -p PORT is required\n" << kUsage;
        return 2;
    }
    std::string command;
    for (; i < argc; ++i)
        command += (command.empty() ? "" : " ") + std::string(argv[i]);

    std::unique_ptr<CAccessNameSource> names;
    std::unique_ptr<CNameCache> cache;
    if (!server.empty()) {
        const auto colon = server.rfind(':');
        unsigned long serverPort = 0;
        if (colon == std::string::npos || !ToNumber(server.substr(colon + 1), 65535, serverPort)) {
            std::cerr << "tslroutercmd: --server needs HOST:PORT\n";
            return 2;
        }
        names = std::make_unique<CAccessNameSource>(server.substr(0, colon), std::uint16_t(serverPort),
                                                    ZEL::AccessOptions::For(ZEL::AccessVariant::Admin));
        cache = std::make_unique<CNameCache>(*names, NameCacheStyle::Administrator("en", nullptr));
    }
    StderrLog log(verbose);
    PrintingOwner owner;
    const char* password = std::getenv("TSL_PASSWORD");
    CtslDatabase db(RouterClientOptions::Administrator(1, 0, 0, 1, "en"), &log, &owner, names.get(), cache.get());
    if (int r = db.Connect(host, std::uint16_t(port), user, password ? password : "")) {
        std::cerr << "tslroutercmd: error " << r << " connecting to " << host << ":" << port << ", parameter "
                  << db.GetLastError() << "\n";
        return 1;
    }
    // With a watch the model comes first, so that the events of the watch have a model to
    // change; without one the listing shows what the command left.
    const auto load = [&] {
        if (db.Load() == 0)
            return true;
        std::cerr << "tslroutercmd: the listing failed, parameter " << db.GetLastError() << "\n";
        return false;
    };
    if (watchMs) {
        if (!load())
            return owner.QuitSeen() ? kExitRouterEnded : 1;
        owner.ApplyTo(&db);
    }
    int exitCode = 0;
    if (!command.empty()) {
        const int r = db.SendCommand(command + "\r\n");
        owner.Print([&] {
            std::cout << "> " << command << "  -> " << (r == 0 ? "done" : "failed (" + std::to_string(r) + ")") << "\n";
        });
        if (r != 0)
            exitCode = 3;
    }
    if (watchMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(watchMs));
    else if (!load())
        return owner.QuitSeen() ? kExitRouterEnded : 1;
    owner.ApplyTo(nullptr);
    owner.Print([&] {
        CModelLock lock(db, 9);
        if (!lock) {
            std::cerr << "tslroutercmd: the model stayed locked\n";
            return;
        }
        std::cout << "Router " << db.GetRouterName() << " (" << db.GetGreeting()[1] << " " << db.GetGreeting()[2]
                  << ")\n";
        for (const auto& c : db.Containers()) {
            std::cout << c->name << "/  \"" << c->displayName << "\"\n";
            PrintItem(*c, 1);
        }
    });
    db.Disconnect();
    return owner.QuitSeen() ? kExitRouterEnded : exitCode;
}
