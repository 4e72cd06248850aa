tsl_fuzz_code(resources_fuzz LIBS tslui SOURCES platform/ui/dlgtemplate.cpp platform/ui/restemplates.cpp)
