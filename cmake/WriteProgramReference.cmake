# cmake -DPROGRAM=<file> -DREFERENCE=<file> -P WriteProgramReference.cmake
# Writes the program's reference data: its SHA-256 in hex, as `sha256sum` prints it.
file(SHA256 "${PROGRAM}" digest)
get_filename_component(name "${PROGRAM}" NAME)
file(WRITE "${REFERENCE}" "${digest}  ${name}\n")
