# Settings of the Windows (mingw-w64) build: the Windows 7 API level, wide-character Win32
# calls, and the system libraries OpenSSL and Asio need when linked statically.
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
