#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace tslrc {

// Names a source may use without defining them, and their values.
std::map<std::string, std::int64_t> BuiltinSymbols();

} // namespace tslrc
