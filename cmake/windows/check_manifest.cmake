# cmake -DPROGRAM=<file> -DLEVEL=<execution level> -P check_manifest.cmake: fails unless the
# program carries a manifest asking for that execution level and no other manifest asks for
# another one (a toolchain's default manifest would say "asInvoker").
file(STRINGS "${PROGRAM}" levels REGEX "requestedExecutionLevel level=")
if(NOT levels MATCHES "level=\"${LEVEL}\"")
  message(FATAL_ERROR "${PROGRAM}: no manifest asking for ${LEVEL}")
endif()
foreach(level asInvoker highestAvailable requireAdministrator)
  if(NOT level STREQUAL LEVEL AND levels MATCHES "level=\"${level}\"")
    message(FATAL_ERROR "${PROGRAM}: a manifest also asks for ${level}")
  endif()
endforeach()
