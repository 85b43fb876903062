/*
 * Passes one argument to the manager pipe and turns the outcome into an exit code; the length is
 * checked first, so an overlong argument never opens the pipe.
 */
#include "service/end_module_client.h"

#include <chrono>

#include "channel/pipe_names.h"
#include "installation/role_arguments.h"
#include "platform/pipe.h"

namespace lattix {

int RunEndModuleClient(std::string_view argument) {
  if (argument.size() > installation::kMaxRoleArgumentLength) return 1;
  platform::Expected<platform::PipeConnection> manager =
      platform::PipeConnection::Connect(kManagerPipeName, std::chrono::milliseconds(0));
  if (!manager) return 1;
  (void)manager->WriteFrame(argument);
  return 0;
}

}  // namespace lattix
