tsl_fuzz_code(router_lines_fuzz LIBS tslrouterclient
  SOURCES tslRouterClient/RouterEvents.cpp tslRouterClient/RouterModel.cpp
          tslRouterClient/NameCache.cpp)
