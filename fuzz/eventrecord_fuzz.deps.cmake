tsl_fuzz_code(eventrecord_fuzz SOURCES platform/eventlog.cpp)
