// The module host's dispatcher on any request text, with the module dex of talvora.mirelle
// configured to a small test plug-in, and the module "open" unconfigured.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/dispatcher.h"
#include "host/module_digest.h"
#include "host/program_path.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/registry.h"

namespace {

// The module host checks its own program file against "<program>.sig" before loading plug-ins;
// the fuzzer plays the module host, so it writes that reference for itself.
void WriteOwnReference(const std::string &program) {
  std::ifstream in(program, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  std::ofstream(program + ".sig") << hex << "  fuzz\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  std::string program = *argc > 0 ? (*argv)[0] : "";
  lattix::SetProgramPath(program);
  WriteOwnReference(program);
  // A registry of the fuzzer's own for the whole run, removed when the run ends.
  static const lattix::testing::ScopedTempFolder registry("lattix-fuzz-registry");
  static const lattix::testing::ScopedEnvironment registry_dir("LATTIX_REGISTRY_DIR",
                                                               registry.path().string());
  std::string digest = lattix::EncodeDigestText(
      lattix::ComputeModuleDigest(lattix::ModuleKey{"talvora", "mirelle"}, FUZZ_PLUGIN_FILE));
  using lattix::platform::Hive;
  lattix::platform::RegistryWriteString(Hive::kCurrentUser, "Software\\Norvane\\Lattix\\mirelle",
                                        "", "list:dex,open");
  lattix::platform::RegistryWriteString(Hive::kCurrentUser, "Software\\Norvane\\Lattix\\mirelle",
                                        "dex", std::string(FUZZ_PLUGIN_FILE) + "|" + digest);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  lattix::DispatchRequest(lattix::ModuleKey{"talvora", "mirelle"}, text, 7);
  return 0;
}
