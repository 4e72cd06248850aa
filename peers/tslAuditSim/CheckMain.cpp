// tslAuditCheck: a consistency-check program for tests and the demo. It judges nothing; its
// switches choose what it prints and how it ends, so that every output form can be reached.
//   --mode=ok        prints "OK: <trail> consistent" and exits 0 (the default)
//   --mode=silent    prints nothing, exits 0
//   --mode=signal    prints a line, then dies by SIGKILL
//   --mode=exit      prints a line without ERROR, exits with --exit (default 3)
//   --mode=error     --lines lines of noise, "ERROR since: <--stamp> ...", --lines more
//   --mode=hang      starts a child that sleeps, then sleeps itself (for time-outs)
//   --pidfile=PATH   writes its pid there first (tests wait for it)
//   --stderr         the ERROR line goes to standard error
//   --fds=PATH       writes its open descriptors there, one "<fd> <target>" a line
//   (with --mode=hang and --pidfile, the child's pid goes to PATH.child)
// The last argument is the trail file.
#include "platform/atomicfile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

std::string Value(const std::string& arg, const char* name)
{
    const std::string prefix = std::string("--") + name + "=";
    return arg.rfind(prefix, 0) == 0 ? arg.substr(prefix.size()) : std::string();
}

// The list is made before the file is opened, so that it shows only what the program inherited.
void WriteOpenDescriptors(const std::string& path)
{
    std::string list;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const int fd = std::atoi(e->d_name);
            if (fd == own)
                continue;
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            list += std::to_string(fd) + " " + (n > 0 ? target : "?") + "\n";
        }
        closedir(d);
    }
    tsl::WriteFileAtomic(path, list);
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = "ok", stamp = "2026-01-01 00:00:00,000Z", pidfile, fds;
    int lines = 0, exitCode = 3;
    bool toStderr = false;
    std::string trail = argc > 1 ? argv[argc - 1] : "";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (auto v = Value(a, "mode"); !v.empty())
            mode = v;
        if (a.rfind("--stamp=", 0) == 0)
            stamp = Value(a, "stamp");
        if (auto v = Value(a, "lines"); !v.empty())
            lines = std::atoi(v.c_str());
        if (auto v = Value(a, "exit"); !v.empty())
            exitCode = std::atoi(v.c_str());
        if (auto v = Value(a, "pidfile"); !v.empty())
            pidfile = v;
        if (auto v = Value(a, "fds"); !v.empty())
            fds = v;
        if (a == "--stderr")
            toStderr = true;
    }
    if (!pidfile.empty()) {
        tsl::WriteFileAtomic(pidfile, std::to_string(getpid()) + "\n");
    }
    if (!fds.empty())
        WriteOpenDescriptors(fds);
    auto noise = [](int n, int from) {
        for (int i = 0; i < n; ++i)
            std::printf("checking record %d: chain value %08x ok\n", from + i, 0x9E3779B9u * unsigned(from + i));
    };
    if (mode == "silent")
        return 0;
    if (mode == "signal") {
        std::printf("checking %s\n", trail.c_str());
        std::fflush(stdout);
        raise(SIGKILL);
    }
    if (mode == "exit") {
        std::printf("cannot read %s\n", trail.c_str());
        return exitCode;
    }
    if (mode == "error") {
        noise(lines, 1);
        std::fflush(stdout);
        std::fprintf(toStderr ? stderr : stdout, "ERROR since: %s record does not continue the chain\n", stamp.c_str());
        std::fflush(toStderr ? stderr : stdout);
        noise(lines, lines + 1);
        return 1;
    }
    if (mode == "hang") {
        std::printf("checking %s\n", trail.c_str());
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            for (;;)
                pause();
        }
        if (!pidfile.empty()) {
            tsl::WriteFileAtomic(pidfile + ".child", std::to_string(child) + "\n");
        }
        for (;;)
            pause();
    }
    noise(lines, 1);
    std::printf("OK: %s consistent\n", trail.c_str());
    return 0;
}
