/*
 * Sets up the surroundings of a dispatch test and reads back what happened: module entries go to
 * the machine hive, program copies get a SHA-256 reference, and the plug-ins' record file is
 * counted line by line. A digest is taken from the file as it is at that moment, so a file must be
 * complete before its entry or reference is made.
 */
#include "dispatch_fixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/module_digest.h"
#include "platform/registry.h"

namespace lattix::test {

namespace fs = std::filesystem;

// log_path() uses dir_, which works because dir_ is declared before plugin_log_ and so is
// constructed first.
DispatchFixture::DispatchFixture(std::string product)
    : product_(std::move(product)),
      plugin_log_("LATTIX_TEST_PLUGIN_LOG", log_path()) {
}

void DispatchFixture::SetDefault(const std::string &text) const { SetModule("", text); }

void DispatchFixture::SetModule(const std::string &module, const std::string &text) const {
  ASSERT_TRUE(platform::RegistryWriteString(platform::Hive::kLocalMachine,
                                            "Software\\Norvane\\Lattix\\" + product_, module, text));
}

std::string DispatchFixture::EntryFor(const std::string &path) const {
  return path + "|" + EncodeDigestText(ComputeModuleDigest(ModuleKey{"talvora", product_}, path));
}

std::vector<std::string> DispatchFixture::Log() const {
  std::ifstream in(log_path());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file is read anew for each count, and only whole equal lines match.
int DispatchFixture::Count(const std::string &line) const {
  std::vector<std::string> lines = Log();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::string DispatchFixture::CopyProgram(const std::string &program, bool with_reference) const {
  fs::path copy = dir_ / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  if (with_reference) WriteReference(copy.string());
  return copy.string();
}

void DispatchFixture::WriteReference(const std::string &program) {
  std::ifstream in(program, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  const std::string bytes = contents.str();
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  ASSERT_EQ(EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest, &length), 1);
  std::ofstream out(program + ".sig");
  for (std::size_t i = 0; i < length; ++i) {
    // Each byte gives two lowercase digits, high half first: 0xa5 becomes "a5".
    out << "0123456789abcdef"[digest[i] >> 4] << "0123456789abcdef"[digest[i] & 15];
  }
  out << "  " << fs::path(program).filename().string() << "\n";
}

}  // namespace lattix::test
