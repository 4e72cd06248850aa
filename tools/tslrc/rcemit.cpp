// The emitted C++ source that registers a module's resources.
#include "tools/tslrc/rccompiler.h"

#include <cstdio>
#include <sstream>

namespace tslrc {

namespace {

std::string CppKey(const ResKey& k, bool type)
{
    std::string out;
    if (!k.named)
        return std::to_string(k.id) + ", nullptr";
    out = "0, L\"";
    for (char16_t c : k.name) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\x%04x", unsigned(c));
        out += buf;
    }
    (void)type;
    return out + "\"";
}

} // namespace

std::string Compiler::EmitCpp(const std::string& module) const
{
    std::ostringstream o;
    o << "// Resources of module \"" << module << "\", made by tslrc; do not edit.\n";
    o << "#include \"platform/uibase/resources.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& r = resources_[i];
        o << "// " << (r.where.empty() ? "string table" : r.where) << "\n";
        o << "alignas(4) const unsigned char kData" << i << "[] = {";
        for (size_t j = 0; j < r.data.size(); ++j) {
            if (j % 24 == 0)
                o << "\n    ";
            o << unsigned(r.data[j]) << ",";
        }
        o << "\n};\n";
    }
    o << "\nconst tsl::ui::ResourceEntry kEntries[] = {\n";
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& r = resources_[i];
        o << "    {" << CppKey(r.type, true) << ", " << CppKey(r.name, false) << ", " << r.language << ", kData" << i
          << ", sizeof kData" << i << "},\n";
    }
    if (resources_.empty())
        o << "    {0, nullptr, 0, nullptr, 0, nullptr, 0},\n";
    o << "};\n\n";
    o << "// Registered while the program or library is loaded.\n";
    o << "struct Registration {\n";
    o << "    tsl::ui::HINSTANCE module;\n";
    o << "    Registration() : module(tsl::ui::RegisterResourceModule(\"" << module << "\", std::span(kEntries, "
      << resources_.size() << "))) {}\n";
    o << "    ~Registration() { tsl::ui::UnregisterResourceModule(module); }\n";
    o << "} registration;\n\n} // namespace\n";
    return o.str();
}

} // namespace tslrc
