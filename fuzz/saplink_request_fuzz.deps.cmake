tsl_fuzz_code(saplink_request_fuzz LIBS saplink SOURCES sapLink/Connection.cpp sapLink/BcXom.cpp)
