// The child of the process tests:
//   process_probe exit N      ends with exit code N
//   process_probe sleep MS    sleeps, then ends with 0
//   process_probe args ...    ends with 0 when its arguments are exactly kProbeArguments
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "probe_arguments.h"

int main(int argc, char **argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "args") {
    const auto &expected = lattix::testing::kProbeArguments;
    bool same = static_cast<std::size_t>(argc - 2) == expected.size();
    for (int i = 2; i < argc; ++i) {
      std::fprintf(stderr, "argument %d: [%s]\n", i - 2, argv[i]);
      if (same && expected[static_cast<std::size_t>(i - 2)] != argv[i]) same = false;
    }
    return same ? 0 : 1;
  }
  return 2;
}
