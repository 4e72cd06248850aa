tsl_fuzz_code(pjl_fuzz LIBS saplink SOURCES sapLink/PJLInjector.cpp sapLink/BcXom.cpp)
