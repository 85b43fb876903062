// bench_digest: how long the module host takes to verify a 10 MB plug-in file (the median of
// five runs, the file in the page cache).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "host/module_digest.h"

int main() {
  namespace fs = std::filesystem;
  // The random number in the name keeps runs started side by side from overwriting or removing
  // each other's file.
  fs::path file = fs::temp_directory_path() /
                  ("lattix-bench-digest-" + std::to_string(std::random_device{}()) + ".so");
  {
    std::vector<char> bytes(10 * 1024 * 1024);
    // The fixed seed gives every run of the program the same bytes to hash.
    std::mt19937 random(42);
    for (char &byte : bytes) byte = static_cast<char>(random());
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // out before the first timing starts.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<double> millis;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto digest = lattix::ComputeModuleDigest(lattix::ModuleKey{"talvora", "mirelle"}, file.string());
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (digest.size() != 32) {
      std::cerr << "bench_digest: no digest\n";
      fs::remove(file);
      return 1;
    }
  }
  fs::remove(file);
  std::sort(millis.begin(), millis.end());
  // After the sort, index 2 is the middle of the five times, so two slow or two fast runs cannot
  // move the figure beyond the others.
  std::printf("ComputeModuleDigest on a 10 MB file: %.1f ms\n", millis[2]);
  return 0;
}
