# Build conventions shared by every target of the suite.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(tsl_options INTERFACE)
target_compile_options(tsl_options INTERFACE -Wall -Wextra)
if(TSL_WERROR)
  target_compile_options(tsl_options INTERFACE -Werror)
endif()
target_include_directories(tsl_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(tsl_options INTERFACE Threads::Threads)

# lld links the test programs about four times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TSL_HAVE_LLD)
if(TSL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(TSL_SANITIZE)
  set(TSL_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TSL_SAN_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# The options every test program's own code is compiled with: without the optimiser (it gains
# nothing from it and compiles in half the time), and position-independent as the window
# library's Qt wants, so that one precompiled gtest/gmock header serves every test program.
set(TSL_TEST_COMPILE_OPTIONS -O0 -fPIC)
set(TSL_TEST_DEFINITIONS TSL_BUILD_DIR="${PROJECT_BINARY_DIR}" TSL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set(tsl_test_pch_source ${PROJECT_BINARY_DIR}/tsl_test_pch.cpp)
if(NOT EXISTS ${tsl_test_pch_source})
  file(WRITE ${tsl_test_pch_source} "// The precompiled header's own translation unit.\n")
endif()
add_library(tsl_test_pch OBJECT ${tsl_test_pch_source})
target_link_libraries(tsl_test_pch PRIVATE GTest::gtest GTest::gmock tsl_options)
target_compile_options(tsl_test_pch PRIVATE ${TSL_TEST_COMPILE_OPTIONS})
target_compile_definitions(tsl_test_pch PRIVATE ${TSL_TEST_DEFINITIONS})
target_precompile_headers(tsl_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)

# tsl_add_tests(LABEL <label> LIBS <libs...> [DIR <dir>] [MAIN <library>])
# Every *_test.cpp in the calling folder's tests/ (or DIR) becomes one test program; its
# gtest cases are registered with CTest under the label. MAIN is the library with main()
# (gtest's own unless given).
function(tsl_add_tests)
  cmake_parse_arguments(T "" "LABEL;DIR;MAIN" "LIBS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${T_LABEL}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${T_LIBS} ${T_MAIN} tsltesting GTest::gtest GTest::gmock tsl_options)
    # The code under test keeps the build's optimisation.
    target_compile_options(${target} PRIVATE ${TSL_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${target} REUSE_FROM tsl_test_pch)
    # Tests that start the suite's programs or peers find them below the build folder.
    target_compile_definitions(${target} PRIVATE ${TSL_TEST_DEFINITIONS})
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${T_LABEL}
      DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE PRE_TEST)
  endforeach()
endfunction()

# tsl_glob_library(<name> <SHARED|STATIC|OBJECT> <dirs...> [EXCLUDE <file names...>]): a library
# of every .cpp in the folders, but for the named ones (a program's entry file beside its
# library). The one way the suite declares sources: a new file in a folder needs no edit here.
function(tsl_glob_library name kind)
  cmake_parse_arguments(G "" "" "EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir ${G_UNPARSED_ARGUMENTS})
    file(GLOB s CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f ${s})
      get_filename_component(n ${f} NAME)
      if(NOT n IN_LIST G_EXCLUDE)
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  add_library(${name} ${kind} ${sources})
  target_link_libraries(${name} PRIVATE tsl_options)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# tsl_add_program(<name> <sources...>): a program of the suite with its version resource.
function(tsl_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tsl_options)
  if(COMMAND tsl_embed_version)
    tsl_embed_version(${name})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TslVersion.cmake OPTIONAL)

# tsl_add_resources(<target> MODULE <name> SOURCES <file.rc>... [INCLUDES <dir>...])
# Compiles the resource sources (one per language, see docs/resources.md) with tslrc into a
# C++ source of the target that registers them as module <name> when the target is loaded.
# Images and headers that the sources name are dependencies (tslrc writes a depfile).
function(tsl_add_resources target)
  cmake_parse_arguments(R "" "MODULE" "SOURCES;INCLUDES" ${ARGN})
  if(NOT R_MODULE OR NOT R_SOURCES OR R_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tsl_add_resources(${target} MODULE <name> SOURCES <files.rc>... [INCLUDES <dirs>...])")
  endif()
  set(sources)
  foreach(s IN LISTS R_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(includes)
  foreach(d IN LISTS R_INCLUDES)
    get_filename_component(abs ${d} ABSOLUTE)
    list(APPEND includes -I ${abs})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${R_MODULE}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND tslrc --module ${R_MODULE} --output ${out} --depfile ${out}.d ${includes} ${sources}
    DEPENDS tslrc ${sources}
    DEPFILE ${out}.d
    COMMENT "Resources of module ${R_MODULE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE tslui)
endfunction()
