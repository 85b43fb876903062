/*
 * Compares the SHA-256 of a program file with the digest stored beside it. CheckProgramFile reads
 * the reference first and hashes the program only if that reference is well formed. Both helpers
 * report failure as an empty string, so the check passes only when two non-empty lower-case hex
 * texts are equal.
 */
#include "host/self_check.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/program_path.h"
#include "platform/file_system_path.h"

namespace lattix {
namespace {

// A SHA-256 has 32 bytes, written as two hex characters each.
constexpr std::size_t kDigestHexLength = 64;

// The file's SHA-256 in lower-case hex; empty when it cannot be read.
std::string Sha256Hex(const std::string &path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  std::error_code error;
  // Folders, pipes and devices are turned away before anything is opened.
  if (!native || !std::filesystem::is_regular_file(*native, error)) return {};
  std::ifstream in(*native, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  // Reading in pieces of 65536 bytes keeps memory use independent of the file size.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return {};
    // The last read usually comes up short and sets the stream's end and fail flags, yet its bytes
    // still count: a file of 140000 bytes is hashed as 65536, 65536 and 8928. Only bad() above
    // means a real read error.
    if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer.data(),
                                            static_cast<std::size_t>(in.gcount())) != 1) {
      return {};
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    // The zero padding keeps two characters for small bytes: 10 becomes "0a".
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// The first word of the reference file, lower-cased; empty when it is not a SHA-256 in hex.
std::string ReferenceDigest(const std::string &reference_path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(reference_path);
  if (!native) return {};
  std::ifstream in(*native);
  std::string word;
  if (!(in >> word) || word.size() != kDigestHexLength) return {};
  for (char &c : word) {
    // Sha256Hex writes lower case, so an upper-case reference has to be lowered to compare equal.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  }
  return word;
}

}  // namespace

bool CheckProgramFile(const std::string &program_path, std::string *problem) {
  const std::string reference = program_path + ".sig";
  const std::string expected = ReferenceDigest(reference);
  const std::string actual = expected.empty() ? std::string() : Sha256Hex(program_path);
  // Without the test for an empty reference, a missing reference would match, since the actual
  // digest is then left empty too.
  const bool matches = !expected.empty() && actual == expected;
  if (!matches && problem != nullptr) {
    if (expected.empty()) {
      *problem = "the program's reference " + reference + " is missing or holds no SHA-256";
    } else if (actual.empty()) {
      *problem = "the program file " + program_path + " cannot be read";
    } else {
      *problem = "the program file " + program_path + " does not match the SHA-256 in " + reference;
    }
  }
  return matches;
}

bool CheckOwnProgramFile(std::string *problem) { return CheckProgramFile(ProgramPath(), problem); }

}  // namespace lattix
