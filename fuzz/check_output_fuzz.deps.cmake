tsl_fuzz_code(check_output_fuzz LIBS tslauditcore
  SOURCES tslTools/tslAuditWizzard/core/ConsistencyCheck.cpp tslTools/tslAuditWizzard/core/WinCommandLine.cpp
          tslTools/tslAuditWizzard/core/PeriodTime.cpp)
