// tslRouterSim: the router's control port on loopback.
//   tslRouterSim [--port N] [--bind ADDR] [--listing FILE] [--generate DEVICES,JOBS]
//                [--user NAME --password TEXT] [--pair INCREMENT,KEY] [--greeting LINE]
//                [--router PATH] [--delay MS] [--bare-lf] [--refuse WORD]... [--silent WORD]...
//                [--overlong BYTES] [--close-in-batch N] [--transcript FILE]
//   tslRouterSim --install [options]   registers the service "tslRouter" run with these options
//   tslRouterSim --uninstall
//   tslRouterSim --service [options]   how the service manager starts it (peers/tslRouterSim/SimService.h)
// Prints "port <n>" once it listens. Every line on standard input is an event to inject
// ("ADDJ PRT/P1/7 R ...", "QUIT" closes the clients). SIGTERM or SIGINT end it; the
// transcript of decoded client lines is written then, whole or not at all.
#include "peers/tslRouterSim/RouterSim.h"
#include "peers/tslRouterSim/SimService.h"

#include "platform/atomicfile.h"
#include "platform/winerror.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Set only by OnSignal and polled by the wait loop in main; sig_atomic_t keeps the handler's write
// well defined.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

// Exit code 2 marks a usage error, which the program test checks for "--port x".
int Usage(const char* why)
{
    std::fprintf(stderr, "tslRouterSim: %s\n", why);
    std::fprintf(stderr, "usage: tslRouterSim [--port N] [--bind ADDR] [--listing FILE] [--generate D,J]\n"
                         "       [--user NAME --password TEXT] [--pair INC,KEY] [--greeting LINE] [--router PATH]\n"
                         "       [--delay MS] [--bare-lf] [--refuse WORD] [--silent WORD] [--overlong BYTES]\n"
                         "       [--close-in-batch N] [--transcript FILE]\n");
    return 2;
}

// strtoul must consume the whole text, so "12x" and "" are refused; out is meant to be used only
// when this returns true.
bool ToNumber(const std::string& text, unsigned long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 10);
    return *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    routersim::RouterSimConfig config;
    std::string listingFile, transcriptFile;
    int genDevices = 0, genJobs = 0;
    enum class Mode { Run, Install, Uninstall, Service } mode = Mode::Run;
    std::string serviceArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // These three take no value; when several are given, the last one sets the mode.
        if (arg == "--install" || arg == "--uninstall" || arg == "--service") {
            mode = arg == "--install" ? Mode::Install : arg == "--uninstall" ? Mode::Uninstall : Mode::Service;
            continue;
        }
        if (arg == "--bare-lf") {
            config.bareLf = true;
            continue;
        }
        // Every other option takes the next argument as its value, even one that looks like an
        // option.
        if (i + 1 >= argc)
            return Usage(("missing value for " + arg).c_str());
        const std::string value = argv[++i];
        unsigned long n = 0;
        // An option whose value fails its check drops through every branch to the final else, so
        // "--port x" or "--port 70000" ends in Usage instead of being ignored.
        if (arg == "--port" && ToNumber(value, n) && n <= 65535) {
            config.port = std::uint16_t(n);
        } else if (arg == "--bind") {
            config.bind = value;
        } else if (arg == "--listing") {
            listingFile = value;
        } else if (arg == "--generate" && std::sscanf(value.c_str(), "%d,%d", &genDevices, &genJobs) == 2 &&
                   genDevices > 0 && genJobs >= 0) {
        } else if (arg == "--user") {
            config.user = value;
        } else if (arg == "--password") {
            config.password = value;
        } else if (arg == "--pair" && std::sscanf(value.c_str(), "%u,%u", &config.increment, &config.key) == 2) {
        } else if (arg == "--greeting") {
            config.greeting = value;
        } else if (arg == "--router") {
            config.routerPath = value;
        } else if (arg == "--delay" && ToNumber(value, n)) {
            config.replyDelay = std::chrono::milliseconds(n);
        } else if (arg == "--refuse") {
            config.refuse.insert(value);
        } else if (arg == "--silent") {
            config.silent.insert(value);
        } else if (arg == "--overlong" && ToNumber(value, n)) {
            config.overlongLine = n;
        } else if (arg == "--close-in-batch" && ToNumber(value, n)) {
            config.closeInBatchAfter = int(n);
        } else if (arg == "--transcript") {
            transcriptFile = value;
        } else {
            return Usage(("bad argument " + arg + " " + value).c_str());
        }
    }

    if (mode == Mode::Install) {
        // The options are kept for the service's start, as one command line.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--install")
                continue;
            if (arg.empty() || arg.find_first_of(" \t\"\\") != std::string::npos)
                return Usage("service options cannot be empty or hold blanks, quotes or backslashes");
            serviceArgs += (serviceArgs.empty() ? "" : " ") + arg;
        }
    }
    if (mode == Mode::Install || mode == Mode::Uninstall) {
        char self[4096];
        // readlink does not terminate its result, so one byte is held back for the terminator
        // written below.
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return Usage("cannot find this program's own path");
        self[n] = '\0';
        unsigned long rc =
            mode == Mode::Install ? routersim::InstallService(self, serviceArgs) : routersim::UninstallService();
        // Any nonzero code from the service call counts as a failure and is printed as a number.
        if (rc) {
            std::fprintf(stderr, "tslRouterSim: %s failed (%lu)\n", mode == Mode::Install ? "install" : "uninstall",
                         rc);
            return 1;
        }
        return 0;
    }
    if (mode == Mode::Service) {
        // These options apply only to the foreground run; the service takes the rest of the
        // configuration.
        if (!listingFile.empty() || genDevices > 0 || !transcriptFile.empty())
            return Usage("--listing, --generate and --transcript are not for the service");
        return routersim::RunService(config);
    }
    // The listing and the generated queues are set up before Start, so the first client already
    // sees them. A listing with other lines is still used, with a warning.
    routersim::RouterSim sim(config);
    if (!listingFile.empty()) {
        std::ifstream in(listingFile, std::ios::binary);
        if (!in)
            return Usage(("cannot read " + listingFile).c_str());
        std::stringstream text;
        text << in.rdbuf();
        if (!sim.LoadListing(text.str()))
            std::fprintf(stderr, "tslRouterSim: %s: lines other than 200-, 201- and 202- were ignored\n",
                         listingFile.c_str());
    }
    if (genDevices > 0)
        sim.Generate(genDevices, genJobs);
    // Start returns zero on success and an error code otherwise.
    if (tsl::DWORD err = sim.Start()) {
        std::fprintf(stderr, "tslRouterSim: cannot listen on %s:%u: error %s\n", config.bind.c_str(),
                     unsigned(config.port), tsl::ErrorCodeText(err).c_str());
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // The port line is printed only after listening has begun, so whoever reads standard output
    // can connect as soon as the line appears; with --port 0, the value printed is the one Port()
    // reports.
    std::printf("port %u\n", unsigned(sim.Port()));
    std::fflush(stdout);

    // Injected events from standard input; at its end the simulator keeps serving.
    std::thread([&sim] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                sim.Inject(line);
        }
    }).detach();

    // Polls the signal flag every 50 ms, because the handler only sets it.
    while (!gStop)
        ::usleep(50 * 1000);
    // Stop runs before the transcript is read, so the transcript holds every line up to shutdown.
    sim.Stop();
    if (!transcriptFile.empty()) {
        std::string text;
        for (const auto& l : sim.Transcript())
            text += l + '\n';
        // WriteFileAtomic leaves either the whole text or nothing at the path; each line ends in a
        // bare newline.
        if (int err = tsl::WriteFileAtomic(transcriptFile, text)) {
            std::fprintf(stderr, "tslRouterSim: cannot write %s: %s\n", transcriptFile.c_str(), std::strerror(err));
            // _Exit skips static destructors and atexit handlers, so nothing is torn down beneath
            // the detached reader, which may still be blocked in std::getline.
            std::_Exit(1);
        }
    }
    std::_Exit(0);
}
