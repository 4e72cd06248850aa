tsl_fuzz_code(sap_xml_fuzz LIBS saplink tslfuzzpeer SOURCES sapLink/http/Http.cpp sapLink/http/tslXmlInterface.cpp)
