# Shipped files carry no debug info or symbol table: both move to <file>.debug beside them,
# where gdb and addr2line find them through the file's .gnu_debuglink. The files load faster,
# and the module host's self-check, which hashes its whole program file at every start, stays
# cheap. Sanitizer builds keep them inline for their reports.
if(LATTIX_SANITIZE OR LATTIX_TSAN OR LATTIX_FUZZ)
  set(split_default OFF)
else()
  set(split_default ON)
endif()
option(LATTIX_SPLIT_DEBUG_INFO "Move the deliverables' debug info to <file>.debug" ${split_default})

# lattix_split_debug_info(<target>): after each link, the debug info goes to <file>.debug.
function(lattix_split_debug_info target)
  if(NOT LATTIX_SPLIT_DEBUG_INFO OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
