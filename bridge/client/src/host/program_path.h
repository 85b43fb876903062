// The program path: the first command-line argument exactly as given (not looked up). Set once
// at entry, before any thread starts; read by version reporting and the program file check.
#pragma once

#include <string>

namespace lattix {

void SetProgramPath(std::string path);
const std::string &ProgramPath();

}  // namespace lattix
