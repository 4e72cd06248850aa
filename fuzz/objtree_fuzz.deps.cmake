tsl_fuzz_code(objtree_fuzz LIBS tslobjtree tslfuzzpeer
  SOURCES tslRouterCPL/objtree/ObjTreeCore.cpp tslCommon/tslAccess/CtslAccess.cpp tslCommon/tslAccess/tslProtocol.cpp)
