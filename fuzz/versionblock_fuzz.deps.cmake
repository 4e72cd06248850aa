tsl_fuzz_code(versionblock_fuzz SOURCES platform/version.cpp)
