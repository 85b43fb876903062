/*
 * Passes the command line, without the program's own name, and the standard streams to
 * RunRegCommand and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_arguments.h"
#include "reg_command.h"

int main(int argc, char **argv) {
  std::vector<std::string> args = lattix::platform::ProgramArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());  // the program's own name
  return lattix::RunRegCommand(args, std::cin, std::cout, std::cerr);
}
