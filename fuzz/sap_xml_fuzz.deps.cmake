tsl_fuzz_code(sap_xml_fuzz LIBS saplink SOURCES sapLink/http/Http.cpp sapLink/http/tslXmlInterface.cpp)
target_link_libraries(sap_xml_fuzz PRIVATE tslfuzzpeer)
