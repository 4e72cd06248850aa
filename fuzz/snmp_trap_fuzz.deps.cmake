# The trap decoder lives in the proxy's library.
target_link_libraries(snmp_trap_fuzz PRIVATE tslproxy)
