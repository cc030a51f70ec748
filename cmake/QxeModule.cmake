# qxe_library(NAME [DEPS lib...]): a static library made of every .cpp in the
# calling folder; the folder itself is its public include directory.
function(qxe_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A module folder whose sources have not landed yet on this branch.
    message(STATUS "${name}: no sources, skipped")
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# qxe_test(NAME [DEPS lib...]): one GoogleTest program made of every .cpp in
# the calling folder, each test registered with CTest.
function(qxe_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(STATUS "${name}: no sources, skipped")
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qxe_testsupport GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QXE_SOURCE_DIR=${PROJECT_SOURCE_DIR};QXE_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
