# Compile settings shared by every target of ours: warnings as errors, the sanitizers and Asio's
# separate compilation.

# The fuzz configuration is the sanitizer one plus libFuzzer's coverage; the fuzz targets link
# libFuzzer itself. Undefined behaviour stops the program in both, so a fuzzer reports it.
if(LATTIX_SANITIZE OR LATTIX_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(LATTIX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(LATTIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The checking builds compile at -O1, as the sanitizers' own guides advise, with line tables
# only (-g1), all that their reports need: a Beast-over-TLS file then builds in half the time it
# takes at -O2 -g under AddressSanitizer (about 9 minutes on these 2-core machines).
if(LATTIX_SANITIZE OR LATTIX_FUZZ OR LATTIX_TSAN)
  add_compile_options(-O1 -g1)
endif()

# Asio and Beast are compiled once, in asio/ (lattix_asio), not again in every file that uses them.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

# lattix_target_defaults(<target>): warnings on and treated as errors for our own code.
function(lattix_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
                         -Wno-missing-field-initializers)
endfunction()

# lattix_add_tests(<name> SOURCES ... LIBS ...): one GoogleTest binary, its tests known to CTest.
function(lattix_add_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  lattix_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lattix_test_support GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # A cross build lists its tests when CTest runs them (through the emulator), not at build time.
  set(discovery)
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${discovery}
                       PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120)
endfunction()
