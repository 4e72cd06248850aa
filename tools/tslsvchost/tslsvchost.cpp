// tslsvchost: the host that the service manager starts for a service. It starts the
// registered program, waits for it, and carries out the registration's failure actions when
// the program ends without having stopped. Started by StartService (tslsc start), never by hand.
#include "platform/services.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tslsvchost <service>   (started by the service manager: tslsc start <service>)\n", stderr);
        return 2;
    }
    return tsl::RunServiceHost(argv[1]);
}
