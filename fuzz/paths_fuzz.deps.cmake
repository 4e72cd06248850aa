tsl_fuzz_code(paths_fuzz SOURCES tslCommon/Paths.cpp platform/spawn.cpp)
