// LattixService: one program in three roles, chosen by the command line.
#include <string>
#include <string_view>

#include "host/module_host.h"
#include "host/program_path.h"
#include "platform/hardening.h"
#include "service/end_module_client.h"
#include "service/service_role.h"

int main(int argc, char **argv) {
  const std::string program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  lattix::platform::HardenProcess();
  lattix::SetProgramPath(program_path);

  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument.starts_with("-c/")) return lattix::RunModuleHost(argument);
    if (argument.starts_with("-e/")) return lattix::RunEndModuleClient(argument);
  }
  return lattix::RunServiceRole(program_path);
}
