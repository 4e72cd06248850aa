// tslrc: compiles resource sources (a readable .rc-like text, one per module and language)
// into a C++ source that registers the binary resources with the window layer at load time.
// The source language and what is emitted are described in docs/resources.md.
//
//   tslrc --module <name> --output <file.cpp> [--depfile <file.d>] [-I <dir>]... <source.rc>...
#include "tools/tslrc/rccompiler.h"

#include "platform/atomicfile.h"

#include <cstring>
#include <iostream>

namespace tslrc {
namespace {

// 0 or the errno. Replaced whole: a build stopped midway leaves the old output or none.
int WriteWhole(const std::string& path, const std::string& content)
{
    return tsl::WriteFileAtomic(path, content, 0666);
}

int Usage()
{
    std::cerr << "usage: tslrc --module <name> --output <file.cpp> [--depfile <file.d>] [-I <dir>]... <source.rc>...\n";
    return 2;
}

} // namespace
} // namespace tslrc

int main(int argc, char** argv)
{
    using namespace tslrc;
    std::string module, output, depfile;
    std::vector<std::string> includes, sources;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (a == "--module") {
            if (!value(module))
                return Usage();
        } else if (a == "--output" || a == "-o") {
            if (!value(output))
                return Usage();
        } else if (a == "--depfile") {
            if (!value(depfile))
                return Usage();
        } else if (a == "-I") {
            std::string d;
            if (!value(d))
                return Usage();
            includes.push_back(d);
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "tslrc: unknown option " << a << "\n";
            return Usage();
        } else {
            sources.push_back(a);
        }
    }
    if (module.empty() || output.empty() || sources.empty())
        return Usage();
    Compiler compiler(includes);
    try {
        for (const auto& s : sources)
            compiler.CompileFile(s);
        compiler.Finish();
    } catch (const RcError& e) {
        std::cerr << e.file << ":" << e.line << ": error: " << e.what() << "\n";
        return 1;
    }
    if (int err = WriteWhole(output, compiler.EmitCpp(module))) {
        std::cerr << "tslrc: cannot write " << output << ": " << std::strerror(err) << "\n";
        return 1;
    }
    if (!depfile.empty()) {
        std::string d = output + ":";
        for (const auto& dep : compiler.dependencies()) {
            d += " ";
            for (char c : dep) {
                if (c == ' ')
                    d += '\\';
                d += c;
            }
        }
        if (int err = WriteWhole(depfile, d + "\n")) {
            std::cerr << "tslrc: cannot write " << depfile << ": " << std::strerror(err) << "\n";
            return 1;
        }
    }
    return 0;
}
