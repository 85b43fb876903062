# Settings of the Windows (mingw-w64) build: the Windows 7 API level, wide-character Win32
# calls, and the system libraries OpenSSL and Asio need when linked statically.

# lattix_windows_require_administrator(<program>): Windows elevates the program before it starts
# (its application manifest asks for "requireAdministrator").
function(lattix_windows_require_administrator target)
  if(NOT WIN32)
    return()
  endif()
  set(manifest ${CMAKE_SOURCE_DIR}/cmake/windows/require_administrator.manifest)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc)
  # 1 and 24: the manifest a program is started with (CREATEPROCESS_MANIFEST_RESOURCE_ID,
  # RT_MANIFEST).
  file(GENERATE OUTPUT ${source} CONTENT "1 24 \"${manifest}\"\n")
  target_sources(${target} PRIVATE ${source})
  set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${manifest})
  if(LATTIX_TESTS)
    add_test(NAME ${target}.AsksForAdministratorRights
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
                     -DLEVEL=requireAdministrator -P ${CMAKE_SOURCE_DIR}/cmake/windows/check_manifest.cmake)
    set_tests_properties(${target}.AsksForAdministratorRights PROPERTIES LABELS unit)
  endif()
endfunction()

if(NOT WIN32)
  return()
endif()

set(LATTIX_WINEPREFIX "" CACHE PATH "The Wine prefix the x64 tests run in (scripts/build-windows)")

add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE
                        _UNICODE)
# Beast's headers are large enough to overflow the COFF section count.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wa,-mbig-obj>)
link_libraries(ws2_32 mswsock)

# The static OpenSSL needs these beside it.
function(lattix_windows_openssl_libraries)
  if(TARGET OpenSSL::Crypto)
    set_property(TARGET OpenSSL::Crypto APPEND PROPERTY
                 INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
  endif()
endfunction()

