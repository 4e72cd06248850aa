// tslRouterXmlSim: the router's XML interface and job port on 127.0.0.1, for the demo and
// for trying the SAP link by hand. Runs until SIGTERM or SIGINT.
#include "peers/tslRouterXmlSim/RouterXmlSim.h"
#include "platform/atomicfile.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Set only by the signal handler; main polls it, since a sig_atomic_t is all a handler may write.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void onSignal(int)
{
    g_stop = 1;
}

int usage()
{
    std::fputs("usage: tslRouterXmlSim [--http-port N] [--job-port N] [--user ID] [--pin PIN]\n"
               "         [--printer ID:NAME[:TYPE]]... [--job PRINTERID:JOBID:STATUS:NAME]... [--status TEXT]\n"
               "         [--refuse-login] [--not-found] [--http10] [--no-blank-line] [--garbage-xml]\n"
               "         [--hang] [--delete-fails] [--blackhole] [--no-cookie-check] [--ports-file PATH]\n",
               stderr);
    // Exit code 2 marks a command line error, distinct from 1 for start-up failures.
    return 2;
}

// Splits at most maxParts - 1 times, so the last part keeps any further colons. With 4 parts,
// "3:1:Ready:a:b" gives "3", "1", "Ready", "a:b".
std::vector<std::string> splitColon(const std::string& v, std::size_t maxParts)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (parts.size() + 1 < maxParts) {
        std::size_t c = v.find(':', pos);
        if (c == std::string::npos)
            break;
        parts.push_back(v.substr(pos, c - pos));
        pos = c + 1;
    }
    parts.push_back(v.substr(pos));
    return parts;
}

bool portArg(const char* text, std::uint16_t& port)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters and values outside 0..65535. 0 passes and lets
    // start() pick any free port.
    if (!*text || *end || v < 0 || v > 65535)
        return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    routersim::SimConfig cfg;
    std::vector<routersim::SimJob> jobs;
    std::uint16_t httpPort = 0, jobPort = 0;
    std::string portsFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument. An option given last without its value yields null, falls
        // through every branch and ends in usage().
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--http-port" && (v = value())) {
            if (!portArg(v, httpPort))
                return usage();
        } else if (a == "--job-port" && (v = value())) {
            if (!portArg(v, jobPort))
                return usage();
        } else if (a == "--user" && (v = value()))
            cfg.userId = v;
        else if (a == "--pin" && (v = value()))
            cfg.pin = v;
        else if (a == "--status" && (v = value()))
            cfg.newJobStatus = v;
        else if (a == "--printer" && (v = value())) {
            auto p = splitColon(v, 3);
            if (p.size() < 2)
                return usage();
            cfg.printers.push_back({p[0], p[1], p.size() > 2 ? p[2] : "PCL"});
        } else if (a == "--job" && (v = value())) {
            auto p = splitColon(v, 4);
            if (p.size() < 4)
                return usage();
            routersim::SimJob j;
            j.printerid = p[0], j.jobid = p[1], j.status = p[2], j.name = p[3];
            jobs.push_back(j);
        } else if (a == "--ports-file" && (v = value()))
            portsFile = v;
        else if (a == "--refuse-login")
            cfg.refuseLogin = true;
        else if (a == "--not-found")
            cfg.notFound = true;
        else if (a == "--http10")
            cfg.http10 = true;
        else if (a == "--no-blank-line")
            cfg.noBlankLine = true;
        else if (a == "--garbage-xml")
            cfg.garbageXml = true;
        else if (a == "--hang")
            cfg.hang = true;
        else if (a == "--delete-fails")
            cfg.deleteFails = true;
        else if (a == "--blackhole")
            cfg.blackhole = true;
        else if (a == "--no-cookie-check")
            cfg.requireCookie = false;
        else
            return usage();
    }
    // Printer names are filled in after parsing, so --printer and --job options may come in any
    // order.
    for (auto& p : cfg.printers)
        for (auto& j : jobs)
            if (j.printerid == p.id)
                j.printername = p.name;

    // Handlers are installed before start(), so a signal during start-up still ends the wait loop
    // below.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    routersim::RouterXmlSim sim(cfg);
    for (auto& j : jobs)
        sim.addJob(j);
    if (!sim.start(httpPort, jobPort)) {
        std::fprintf(stderr, "tslRouterXmlSim: cannot listen on the requested ports\n");
        return 1;
    }
    // The ports are written only after both are bound, so the file always holds the real port
    // numbers.
    if (!portsFile.empty()) {
        // Whole or not at all: the reader polls for the file.
        const std::string ports =
            "http=" + std::to_string(sim.httpPort()) + "\njob=" + std::to_string(sim.jobPort()) + "\n";
        if (tsl::WriteFileAtomic(portsFile, ports) != 0) {
            std::fprintf(stderr, "tslRouterXmlSim: cannot write %s\n", portsFile.c_str());
            return 1;
        }
    }
    std::printf("tslRouterXmlSim: XML interface on 127.0.0.1:%u, job port 127.0.0.1:%u\n", sim.httpPort(),
                sim.jobPort());
    std::fflush(stdout);
    // Polls the flag every 50 ms; the simulator's destructor then stops its threads on return.
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::printf("tslRouterXmlSim: %d requests, %d jobs received\n", static_cast<int>(sim.requests().size()),
                sim.receivedCount());
    return 0;
}
