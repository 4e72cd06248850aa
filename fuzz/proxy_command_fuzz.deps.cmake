tsl_fuzz_code(proxy_command_fuzz LIBS tslproxy tslsimtree_lib
  SOURCES tslProxySRV/ClientSession.cpp tslProxySRV/FileCache.cpp tslProxySRV/OfflineList.cpp tslProxySRV/Listener.cpp)
