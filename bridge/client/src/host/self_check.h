// The integrity check of the module host's own program file, run before any plug-in is loaded.
//
// Reference data: "<program>.sig" beside the program, written by the build, holding the
// SHA-256 of the program file in hex as its first word (the format `sha256sum` prints).
#pragma once

#include <string>

namespace lattix {

// Whether the program file matches its reference. A missing, unreadable or malformed reference
// fails, as does a program file that cannot be read; *problem, when given, then says which.
bool CheckProgramFile(const std::string &program_path, std::string *problem = nullptr);

// The check on the module host's own program file (ProgramPath()).
bool CheckOwnProgramFile(std::string *problem = nullptr);

}  // namespace lattix
