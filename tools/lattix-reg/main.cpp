#include <iostream>
#include <string>
#include <vector>

#include "reg_command.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return lattix::RunRegCommand(args, std::cin, std::cout, std::cerr);
}
