tsl_fuzz_code(objtree_fuzz LIBS tslobjtree
  SOURCES tslObjTree/core/ObjTreeCore.cpp tslCommon/tslAccess/CtslAccess.cpp tslCommon/tslAccess/tslProtocol.cpp)
target_link_libraries(objtree_fuzz PRIVATE tslfuzzpeer)
