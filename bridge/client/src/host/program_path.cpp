/*
 * Holds the program path in one function-local string that the setter replaces and the getter
 * returns by reference.
 */
#include "host/program_path.h"

#include <utility>

namespace lattix {
namespace {

std::string &Storage() {
  static std::string path;
  return path;
}

}  // namespace

void SetProgramPath(std::string path) { Storage() = std::move(path); }

const std::string &ProgramPath() { return Storage(); }

}  // namespace lattix
