tsl_fuzz_code(router_lines_fuzz LIBS tslroutercore
  SOURCES tslRouterAdmin/core/RouterEvents.cpp tslRouterAdmin/core/RouterModel.cpp
          tslRouterAdmin/core/NameCache.cpp)
