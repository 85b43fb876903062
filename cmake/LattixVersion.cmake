# lattix_stamp_version(<target>): gives a deliverable its version resource, carrying the
# project's ProductVersion (PROJECT_VERSION of the top-level project, set in one place).
# The deliverable's debug info is split off too (LattixDebugInfo.cmake).
#
# ELF builds: lattix-version-stamp (tools/) writes a C source holding the VS_VERSIONINFO block in
# the section .lattix_version, compiled into the target. Windows builds compile a VERSIONINFO
# resource (version_info.rc.in) instead.
function(lattix_stamp_version target)
  get_target_property(type ${target} TYPE)
  if(WIN32)
    lattix_windows_version_resource(${target} ${type})
    lattix_split_debug_info(${target})
    return()
  endif()
  set(kind)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(kind --library)
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.c)
  add_custom_command(
    OUTPUT ${source}
    COMMAND lattix-version-stamp --output ${source} --version ${CMAKE_PROJECT_VERSION}
            --name ${target} --file-name $<TARGET_FILE_NAME:${target}> ${kind}
    DEPENDS lattix-version-stamp
    COMMENT "Version resource of ${target} (${CMAKE_PROJECT_VERSION})"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  lattix_split_debug_info(${target})
endfunction()

# lattix_write_program_reference(<target>): after each link, writes <program>.sig beside the
# program: the SHA-256 of the program file, which the module host checks before it loads any
# plug-in. Anything that changes the file afterwards (strip, patch) must write it again; call it
# after lattix_stamp_version, whose debug-info split changes the file.
function(lattix_write_program_reference target)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
            -DREFERENCE=$<TARGET_FILE:${target}>.sig
            -P ${CMAKE_SOURCE_DIR}/cmake/WriteProgramReference.cmake
    VERBATIM)
endfunction()

# The Windows form: a VERSIONINFO resource with the same strings, compiled by windres.
function(lattix_windows_version_resource target type)
  set(LATTIX_RC_NAME ${target})
  set(LATTIX_RC_VERSION ${CMAKE_PROJECT_VERSION})
  string(REPLACE "." "," LATTIX_RC_VERSION_COMMAS ${CMAKE_PROJECT_VERSION})
  set(LATTIX_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(LATTIX_RC_FILE_TYPE VFT_DLL)
  else()
    set(LATTIX_RC_FILE_TYPE VFT_APP)
  endif()
  file(READ ${CMAKE_SOURCE_DIR}/cmake/version_info.rc.in template)
  string(CONFIGURE "${template}" resource @ONLY)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.rc)
  file(GENERATE OUTPUT ${source} CONTENT "${resource}" TARGET ${target})
  target_sources(${target} PRIVATE ${source})
endfunction()
