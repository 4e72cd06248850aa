// bcxomsim: sends one BC-XOM request to the SAP link and prints the reply's payload.
#include "peers/bcxomsim/BcXomClient.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Exit status 2 marks a usage error, apart from the 1 returned when reading, connecting or the
// reply fails.
int usage()
{
    std::fputs("usage: bcxomsim [--host H] --port N [--split N] [--pause MS] REQUEST\n"
               "  submit P EG EI [FILE]   a print job (FILE or stdin; \"-\" for stdin)\n"
               "  poll P EG EL            the jobs of a reply message group\n"
               "  shutdown                asks the link to stop; prints its \"1\"\n"
               "  raw FILE                the file's bytes as they are, unframed\n",
               stderr);
    return 2;
}

bool readAll(const std::string& name, std::string& out)
{
    if (name == "-") {
        out.assign(std::istreambuf_iterator<char>(std::cin), {});
        return true;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    long port = -1, split = 0, pause = 0;
    int i = 1;
    // Options come as "--name value" pairs before the command. An option with no value, or an
    // unknown one, ends in usage. strtol gives 0 for text without digits, so a bad --port fails
    // the range check below.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--host")
            host = argv[i + 1];
        else if (a == "--port")
            port = std::strtol(argv[i + 1], nullptr, 10);
        else if (a == "--split")
            split = std::strtol(argv[i + 1], nullptr, 10);
        else if (a == "--pause")
            pause = std::strtol(argv[i + 1], nullptr, 10);
        else
            return usage();
    }
    // The range check comes before the port is narrowed to uint16 for the connect.
    if (port < 1 || port > 65535 || i >= argc)
        return usage();
    std::string cmd = argv[i++];
    int rest = argc - i;
    bcxom::Exchange ex;
    ex.pauseMs = static_cast<int>(pause);
    std::string message;
    bool framed = true;
    if (cmd == "submit" && (rest == 3 || rest == 4)) {
        std::string job;
        // With three arguments, or a FILE of "-", the job text is read from stdin.
        if (!readAll(rest == 4 ? argv[i + 3] : "-", job)) {
            std::fprintf(stderr, "bcxomsim: cannot read %s\n", argv[i + 3]);
            return 1;
        }
        message = bcxom::requestHeader("submit", argv[i], argv[i + 1], argv[i + 2]) + job;
    } else if (cmd == "poll" && rest == 3) {
        message = bcxom::requestHeader("poll", argv[i], argv[i + 1], argv[i + 2]);
    } else if (cmd == "shutdown" && rest == 0) {
        // Sent framed like the other commands, as "8;shutdown".
        message = "shutdown";
    } else if (cmd == "raw" && rest == 1) {
        if (!readAll(argv[i], message)) {
            std::fprintf(stderr, "bcxomsim: cannot read %s\n", argv[i]);
            return 1;
        }
        framed = false;
    } else {
        return usage();
    }
    std::string bytes = framed ? bcxom::frame(message) : message;
    // --split N: the length header arrives in pieces of N bytes, then the rest.
    std::vector<std::size_t> cuts;
    // Cuts fall at split, 2*split and so on, only before the end of the length header. For
    // "12;..." with --split 1 the pieces are "1", "2" and ";...". Raw bytes without ';' give
    // find() npos, and npos+1 wraps to 0, so they get no cuts.
    for (long at = split; split > 0 && at < static_cast<long>(bytes.find(';') + 1); at += split)
        cuts.push_back(static_cast<std::size_t>(at));
    ex.pieces = bcxom::splitAt(bytes, cuts);
    auto reply = bcxom::exchange(host, static_cast<std::uint16_t>(port), ex);
    if (!reply) {
        std::fprintf(stderr, "bcxomsim: cannot connect to %s:%ld\n", host.c_str(), port);
        return 1;
    }
    // The shutdown reply is not framed. It is printed as it came, and success needs exactly "1".
    if (cmd == "shutdown") {
        std::fwrite(reply->data(), 1, reply->size(), stdout);
        return *reply == "1" ? 0 : 1;
    }
    // Every other reply must be one whole frame, and only its payload is printed.
    auto payload = bcxom::unframe(*reply);
    if (!payload) {
        std::fprintf(stderr, "bcxomsim: no framed reply (%zu bytes received)\n", reply->size());
        return 1;
    }
    std::fwrite(payload->data(), 1, payload->size(), stdout);
    std::fflush(stdout);
    return 0;
}
