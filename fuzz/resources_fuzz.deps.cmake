tsl_fuzz_code(resources_fuzz LIBS tsluibase SOURCES platform/uibase/restemplates.cpp)
