// A stand-in for an installed program: loads the libraries named on its command line, says so
// in its ready file, then waits to be ended (two minutes at most, so it never outlives a test).
//
//   uninstall_fixture_process READY_FILE [LIBRARY...]
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::vector<lattix::platform::DynamicLibrary> libraries;
  for (int i = 2; i < argc; ++i) {
    lattix::platform::Expected<lattix::platform::DynamicLibrary> loaded =
        lattix::platform::DynamicLibrary::Load(argv[i]);
    if (!loaded) return 3;
    libraries.push_back(std::move(*loaded));
  }
  const std::string ready = argv[1];
  std::ofstream(ready + ".part") << "ready\n";
  std::filesystem::rename(ready + ".part", ready);
  std::this_thread::sleep_for(std::chrono::minutes(2));
  return 0;
}
