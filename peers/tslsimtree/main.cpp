// tslsimtree <description> <root folder>: writes the simulator tree that the description names.
#include "peers/tslsimtree/TreeBuilder.h"

#include "peers/simdocs/SimDocs.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tslsimtree <description file> <root folder>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tslsimtree: can't read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The lists and documents are signed with the alphabets the machine's setting names.
    try {
        tslsimtree::BuildTree(text.str(), argv[2], simdocs::MachineAlphabets());
    } catch (const tslsimtree::DescriptionError& e) {
        std::fprintf(stderr, "tslsimtree: %s:%d: %s\n", argv[1], e.line(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tslsimtree: %s\n", e.what());
        return 1;
    }
    return 0;
}
