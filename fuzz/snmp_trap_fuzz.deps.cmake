# The trap decoder is compiled into the target itself, so the fuzzer's coverage sees it.
target_sources(snmp_trap_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tslProxySRV/SnmpTrap.cpp)
