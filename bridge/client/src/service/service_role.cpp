#include "service/service_role.h"

#include <cstdio>

namespace lattix {

int RunServiceRole(const std::string & /*program_path*/) {
  std::fputs("LattixService: the service role is not available in this build\n", stderr);
  return 1;
}

}  // namespace lattix
