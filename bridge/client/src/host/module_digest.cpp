#include "host/module_digest.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

namespace lattix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hash(const EVP_MD *md, const void *data, std::size_t size) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1) return {};
  out.resize(length);
  return out;
}

Bytes Sha256(const Bytes &data) { return Hash(EVP_sha256(), data.data(), data.size()); }

void Append(Bytes &to, std::string_view text) { to.insert(to.end(), text.begin(), text.end()); }
void Append(Bytes &to, const Bytes &bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// The whole file, or empty when it cannot be read whole.
Bytes ReadWholeFile(const std::string &path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::streamoff size = in.tellg();
  if (size <= 0) return {};
  Bytes contents(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char *>(contents.data()), size)) return {};
  return contents;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> ComputeModuleDigest(std::string_view product, std::string_view vendor,
                                              const std::string &path) {
  Bytes contents = ReadWholeFile(path);
  if (contents.empty()) return {};
  Bytes names;
  Append(names, product);
  Append(names, vendor);
  Bytes w = names;
  Append(w, Sha256(names));
  Append(w, contents);
  for (int round = 0; round < kModuleDigestRounds; ++round) {
    Bytes d = Sha256(w);
    if (d.size() != 32) return {};
    Bytes halves = Hash(EVP_md5(), d.data() + 16, 16);
    Append(halves, Hash(EVP_md5(), d.data(), 16));
    w = Sha256(halves);
  }
  return Sha256(w);
}

std::vector<std::uint8_t> DecodeDigestText(std::string_view text) {
  std::string compact;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') continue;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    compact.push_back(text[i]);
  }
  if (compact.size() % 4 != 0) return {};
  std::size_t padding = 0;
  while (padding < compact.size() && compact[compact.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return {};
  for (std::size_t i = 0; i + padding < compact.size(); ++i) {
    if (Base64Digit(compact[i]) < 0) return {};  // also "=" before the end
  }
  if (compact.empty()) return {};
  Bytes out(compact.size() / 4 * 3);
  int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(compact.data()),
                               static_cast<int>(compact.size()));
  if (length < 0 || static_cast<std::size_t>(length) != out.size()) return {};
  out.resize(out.size() - padding);
  return out;
}

std::string EncodeDigestText(const std::vector<std::uint8_t> &digest) {
  std::string text((digest.size() + 2) / 3 * 4 + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), digest.data(),
                               static_cast<int>(digest.size()));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

bool VerifyModuleFile(std::string_view product, std::string_view vendor, const std::string &path,
                      std::string_view expected_digest_text) {
  Bytes actual = ComputeModuleDigest(product, vendor, path);
  if (actual.empty()) return false;
  return DecodeDigestText(expected_digest_text) == actual;
}

}  // namespace lattix
