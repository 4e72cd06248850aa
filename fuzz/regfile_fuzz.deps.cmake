tsl_fuzz_code(regfile_fuzz SOURCES platform/regfile.cpp)
