# One precompiled header serves every library and one every test binary: a header of this size,
# built once per target, cost more than most of the libraries themselves. The headers must not
# depend on macros that differ between targets (module and test-folder definitions).
add_library(corvanti_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(corvanti_pch PRIVATE Qt6::Core)
target_precompile_headers(corvanti_pch PRIVATE <QtCore/QtCore>)
add_library(corvanti_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(corvanti_test_pch PRIVATE Qt6::Core Qt6::Network GTest::gtest GTest::gmock)
target_precompile_headers(corvanti_test_pch PRIVATE <QtCore/QtCore> <QtNetwork/QtNetwork> <gtest/gtest.h>
                          <gmock/gmock.h>)

# corvanti_library(<target> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Builds every .cpp/.h below the calling folder into one static library; a sub-folder with a
# CMakeLists.txt of its own is a library of its own and is left out.
function(corvanti_library target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested IN LISTS nested_lists)
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  add_library(${target} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_precompile_headers(${target} REUSE_FROM corvanti_pch)
endfunction()

# corvanti_test(<target> LIBS ...): one GoogleTest binary from the .cpp files of the calling folder;
# a sub-folder with a CMakeLists.txt of its own (a test helper library) is left out.
function(corvanti_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested IN LISTS nested_lists)
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} corvanti_test_support)
  target_precompile_headers(${target} REUSE_FROM corvanti_test_pch)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "CORVANTI_TEST_BOUND_S=${ARG_TIMEOUT}")
endfunction()
