tsl_fuzz_code(access_fuzz SOURCES tslCommon/tslAccess/tslProtocol.cpp)
