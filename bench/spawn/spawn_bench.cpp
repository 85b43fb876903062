// bench_spawn: how long it takes to start a trivial program and see it end (posix_spawn of
// /bin/true, then waitpid), the median of many runs. The first module call also starts a
// program, so this is the floor it is compared with.
//
//   bench_spawn [--program PATH] [--runs N]
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

int main(int argc, char **argv) {
  std::string program = "/bin/true";
  int runs = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  char *child_argv[] = {program.data(), nullptr};
  std::vector<double> micros;
  // A few unmeasured runs first: the program and its libraries in the page cache, like a
  // module host that has been installed and started before.
  for (int run = -5; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, child_argv, environ);
    if (error != 0) {
      std::fprintf(stderr, "bench_spawn: %s: %s\n", program.c_str(), std::strerror(error));
      return 1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "bench_spawn: %s did not end cleanly\n", program.c_str());
      return 1;
    }
    if (run >= 0) {
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  std::sort(micros.begin(), micros.end());
  std::printf("runs=%d p50_us=%.1f p90_us=%.1f\n", runs, micros[micros.size() / 2],
              micros[micros.size() * 9 / 10]);
  return 0;
}
