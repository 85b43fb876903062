// The child of the process tests:
//   process_probe exit N      ends with exit code N
//   process_probe sleep MS    sleeps, then ends with 0
//   process_probe args ...    ends with 0 when its arguments are exactly kProbeArguments
//   process_probe print OUT ERR N   writes OUT to standard output, then ERR to standard error,
//                                   and ends with N
//   process_probe stdin       reads its standard input to the end and writes "read N bytes"
//   process_probe flood N     writes N letters x to standard output
#include <algorithm>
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
  if (mode == "print" && args.size() == 5) {
    std::fputs(args[2].c_str(), stdout);
    std::fflush(stdout);
    std::fputs(args[3].c_str(), stderr);
    std::fflush(stderr);
    return std::atoi(args[4].c_str());
  }
  if (mode == "stdin") {
    std::size_t total = 0;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) total += got;
    std::printf("read %zu bytes", total);
    return 0;
  }
  if (mode == "flood" && args.size() == 3) {
    const std::string chunk(4096, 'x');
    for (long left = std::atol(args[2].c_str()); left > 0;
         left -= static_cast<long>(chunk.size())) {
      std::fwrite(chunk.data(), 1, std::min<std::size_t>(chunk.size(), left), stdout);
    }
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
