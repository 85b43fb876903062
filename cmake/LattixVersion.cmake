# lattix_stamp_version(<target>): gives a deliverable its version resource, carrying the
# project's ProductVersion (PROJECT_VERSION).
function(lattix_stamp_version target)
  # Filled in together with the version-resource reader.
endfunction()
