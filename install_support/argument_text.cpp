#include "install_support/argument_text.h"

namespace lattix::install_support {

std::string JoinArguments(int argc, const char *const *argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

}  // namespace lattix::install_support
