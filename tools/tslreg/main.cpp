// tslreg: the registry tool of the machine, like reg.exe.
#include "tools/tslreg/tslreg_cli.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return tslreg::RunTslreg(args, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
}
