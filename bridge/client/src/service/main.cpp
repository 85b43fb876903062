// LattixService: one program in three roles, chosen by the command line.
#include <string>
#include <string_view>
#include <vector>

#include "host/module_host.h"
#include "host/program_path.h"
#include "installation/role_arguments.h"
#include "platform/hardening.h"
#include "platform/program_arguments.h"
#include "service/end_module_client.h"
#include "service/service_role.h"

int main(int argc, char **argv) {
  const std::vector<std::string> arguments = lattix::platform::ProgramArguments(argc, argv);
  const std::string program_path = arguments.empty() ? "" : arguments[0];
  lattix::platform::HardenProcess();
  lattix::SetProgramPath(program_path);

  // Exactly the program path and one role argument. Any other count, or an argument with neither
  // prefix, falls through to the service role.
  if (arguments.size() == 2) {
    // A view into the arguments vector, which lives until main returns and so outlasts the role
    // that reads it.
    const std::string_view argument = arguments[1];
    using namespace lattix::installation;
    if (argument.starts_with(kModuleHostRole)) return lattix::RunModuleHost(argument);
    if (argument.starts_with(kEndModuleRole)) return lattix::RunEndModuleClient(argument);
  }
  return lattix::RunServiceRole(program_path);
}
