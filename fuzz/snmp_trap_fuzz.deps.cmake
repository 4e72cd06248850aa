tsl_fuzz_code(snmp_trap_fuzz SOURCES tslProxySRV/SnmpTrap.cpp)
