tsl_fuzz_code(audit_trail_fuzz LIBS tslauditcore SOURCES tslTools/tslAuditWizzard/core/TrailReader.cpp)
