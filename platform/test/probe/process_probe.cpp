// The child of the process tests:
//   process_probe exit N      ends with exit code N
//   process_probe sleep MS    sleeps, then ends with 0
//   process_probe args ...    ends with 0 when its arguments are exactly kProbeArguments
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/program_arguments.h"
#include "probe_arguments.h"

int main(int argc, char **argv) {
  const std::vector<std::string> args = lattix::platform::ProgramArguments(argc, argv);
  const std::string_view mode = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  if (mode == "exit" && args.size() == 3) return std::atoi(args[2].c_str());
  if (mode == "sleep" && args.size() == 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[2].c_str())));
    return 0;
  }
  if (mode == "args") {
    const auto &expected = lattix::testing::kProbeArguments;
    bool same = args.size() - 2 == expected.size();
    for (std::size_t i = 2; i < args.size(); ++i) {
      std::fprintf(stderr, "argument %zu: [%s]\n", i - 2, args[i].c_str());
      if (same && expected[i - 2] != args[i]) same = false;
    }
    return same ? 0 : 1;
  }
  return 2;
}
