tsl_fuzz_code(crashrecord_fuzz SOURCES platform/crash_record.cpp platform/service_channel.cpp)
