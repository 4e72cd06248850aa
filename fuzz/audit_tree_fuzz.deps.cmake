tsl_fuzz_code(audit_tree_fuzz LIBS tslauditcore tslfuzzpeer
  SOURCES tslTools/tslAuditWizzard/core/ObjectTree.cpp tslCommon/tslAccess/CtslAccess.cpp tslCommon/tslAccess/tslProtocol.cpp)
