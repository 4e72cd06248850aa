// The crash reporter's helper: started by a crashing program's fault handler with the fault
// record on a descriptor, it completes the report entry. Not meant to be run by hand.
#include "platform/crashreport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--fd") != 0) {
        std::fprintf(stderr, "usage: tslcrashreport --fd N  (started by the crash reporter)\n");
        return 2;
    }
    char* end = nullptr;
    long fd = std::strtol(argv[2], &end, 10);
    if (!end || *end || fd < 0 || fd > 1024) {
        std::fprintf(stderr, "tslcrashreport: bad descriptor \"%s\"\n", argv[2]);
        return 2;
    }
    return tsl::RunCrashHelper(int(fd));
}
