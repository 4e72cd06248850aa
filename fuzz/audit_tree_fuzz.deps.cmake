tsl_fuzz_code(audit_tree_fuzz LIBS tslauditcore
  SOURCES tslTools/tslAuditWizzard/core/ObjectTree.cpp tslCommon/tslAccess/CtslAccess.cpp tslCommon/tslAccess/tslProtocol.cpp)
target_link_libraries(audit_tree_fuzz PRIVATE tslfuzzpeer)
