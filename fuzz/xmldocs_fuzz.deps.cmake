tsl_fuzz_code(xmldocs_fuzz SOURCES tslCommon/InstIO.cpp tslCommon/ItemsIO.cpp tslCommon/XmlBase.cpp tslCommon/XmlSignature.cpp)
