// PJL header rewriting of arbitrary job bytes: never fails, always yields a tagged job.
#include "sapLink/BcXom.h"
#include "sapLink/PJLInjector.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sap::NullLog log;
    sap::BcXomCommand cmd;
    cmd.set("__command", "submit");
    cmd.set("P", "Printer A");
    cmd.set("EG", "G1");
    cmd.set("EI", "4711");
    sap::PJLInjector injector(log, [] { return std::vector<sap::RouterPrinter>{{"3", "Printer A", "PCL"}}; });
    std::string job(reinterpret_cast<const char*>(data), size);
    injector.inject(cmd, job);
    // Received behind room, as the link receives it, the job is rewritten to the same bytes.
    std::string buffer = std::string(200, 'r') + std::string(reinterpret_cast<const char*>(data), size);
    std::size_t start = 200;
    injector.inject(cmd, buffer, start);
    if (std::string_view(buffer).substr(start) != job)
        std::abort();
    static const std::string uel = "\x1b%-12345X@PJL\r\n";
    std::size_t d = job.find(uel);
    if (d == std::string::npos || !job.ends_with("\x1b%-12345X"))
        std::abort();
    // The request's values are set, the router's printer id included.
    static const std::string tags = "@PJL SET JOBID=\"G1 4711\"\r\n";
    if (job.find(tags, d) == std::string::npos || job.find("@PJL SET PRINTER=\"3\"\r\n", d) == std::string::npos)
        std::abort();
    if (job.find("ENTER ", d) == std::string::npos) // the job's own ENTER line may have more blanks
        std::abort();
    // A job without a UEL of its own keeps every byte behind the new header.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find("\x1b%-12345X@PJL") == std::string_view::npos) {
        static const std::string enter = "@PJL ENTER LANGUAGE = PCL\r\n";
        std::size_t body = job.find(enter) + enter.size();
        if (std::string_view(job).substr(body, size) != input)
            std::abort();
    }
    return 0;
}
