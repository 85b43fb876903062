// The module product's plug-in on any request text, through Call and SetCallback, with the
// stand-in application library behind it, as the module host drives it (host mode 5).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lattix/plugin.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/dynamic_library.h"

namespace {

PluginOps ops;
lattix::platform::DynamicLibrary plugin;

int IgnoreCallback(uintptr_t, const char *, const char *name, const char *reply) {
  if (name == nullptr || reply == nullptr) __builtin_trap();
  return 0;
}

const HostContext kHost = {1, sizeof(HostContext), 5, std::malloc, std::free, IgnoreCallback};

void Check(char *reply) {
  // Every reply is the envelope, handed back through the plug-in's own Free.
  if (reply == nullptr || std::strncmp(reply, "{\"reply\":{\"status\":\"", 20) != 0) {
    __builtin_trap();
  }
  ops.Free(reply);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The plug-in finds its application library under the program-files folder, which lasts for
  // the whole run and is removed when it ends.
  static const lattix::testing::ScopedTempFolder programs("lattix-fuzz-programs");
  std::filesystem::path folder = programs / "Talvora" / "dex";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(AMDEX_APP_FILE, folder / "AMdexApp.so");
  std::filesystem::copy_file(AMDEX_MAIN_FILE, folder / "AMdexMain.so");
  static const lattix::testing::ScopedEnvironment program_files("LATTIX_PROGRAM_FILES",
                                                                programs.path().string());

  lattix::platform::Expected<lattix::platform::DynamicLibrary> loaded =
      lattix::platform::DynamicLibrary::Load((folder / "AMdexMain.so").string());
  if (!loaded) std::abort();
  plugin = std::move(*loaded);
  auto initialize = plugin.Function<InitializeFn>("Initialize");
  if (initialize == nullptr || initialize(&ops) != 0 || ops.Init(&kHost) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string request(reinterpret_cast<const char *>(data), size);
  request = request.c_str();  // the host hands over NUL-terminated text
  Check(ops.Call("https://fuzz.test", "1", request.c_str()));
  Check(ops.SetCallback("https://fuzz.test", "1", request.c_str(), 7, 0));
  return 0;
}
