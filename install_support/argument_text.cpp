#include "install_support/argument_text.h"

namespace lattix::install_support {

std::string JoinArguments(const std::vector<std::string> &arguments) {
  std::string joined;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) joined += ' ';
    joined += arguments[i];
  }
  return joined;
}

}  // namespace lattix::install_support
