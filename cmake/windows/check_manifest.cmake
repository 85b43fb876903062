# cmake -DPROGRAM=<file> -DLEVEL=<execution level> -P check_manifest.cmake: fails unless the
# program carries a manifest asking for that execution level.
file(STRINGS "${PROGRAM}" found REGEX "requestedExecutionLevel level=\"${LEVEL}\"")
if(NOT found)
  message(FATAL_ERROR "${PROGRAM}: no manifest asking for ${LEVEL}")
endif()
