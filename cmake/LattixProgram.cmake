# lattix_add_folder_tests(<test program> LIBS ...): the folder's unit tests in test/, when it has
# any, as one GoogleTest program.
function(lattix_add_folder_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(NOT LATTIX_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*.cpp)
  if(sources)
    lattix_add_tests(${name} SOURCES ${sources} LIBS ${T_LIBS})
  endif()
endfunction()

# lattix_add_program(<program> STEPS <library> TESTS <test program> LIBS ...): a deliverable
# program of one folder. main.cpp is the program; the folder's other sources are its steps, in a
# static library of their own so that the tests in test/ reach them. LIBS are what the steps use.
function(lattix_add_program program)
  cmake_parse_arguments(P "" "STEPS;TESTS" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  add_library(${P_STEPS} STATIC ${sources})
  target_include_directories(${P_STEPS} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${P_STEPS} PUBLIC ${P_LIBS})
  lattix_target_defaults(${P_STEPS})

  add_executable(${program} main.cpp)
  target_link_libraries(${program} PRIVATE ${P_STEPS})
  lattix_target_defaults(${program})
  lattix_stamp_version(${program})

  lattix_add_folder_tests(${P_TESTS} LIBS ${P_STEPS})
endfunction()
