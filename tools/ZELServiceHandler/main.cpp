// ZELServiceHandler <service> <key below the maker's key>: see Handler.h.
#include "tools/ZELServiceHandler/Handler.h"

int main(int argc, char** argv)
{
    return zelhandler::Main(argc, argv);
}
