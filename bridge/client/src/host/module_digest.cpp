/*
 * Computes a stretched digest over a plug-in file and its product and vendor names, and compares
 * it with the Base64 digest stored in the module entry. CheckModuleEntry splits the entry,
 * CheckModuleFile computes the actual digest and decodes the expected one, and the outcome comes
 * back as a ModuleEntryCheck. ComputeModuleDigest runs all its hashes through one Hasher, whose
 * single context holds one hash at a time. Compute and decode both report failure as an empty
 * vector, which callers must test before comparing.
 */
#include "host/module_digest.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>

#include "installation/module_entry.h"
#include "platform/file_system_path.h"

namespace lattix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Piece = std::span<const std::uint8_t>;

constexpr std::size_t kFileReadPiece = 1 << 16;

Piece AsPiece(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The two algorithms fetched once and one context reused: the stretching loop hashes three
// times per round, and a lookup by name per hash would cost more than the hashing.
class Hasher {
 public:
  // A fetch or allocation can fail and leave a null pointer, so ready() must be checked before the
  // first hash.
  Hasher()
      : sha256_(EVP_MD_fetch(nullptr, "SHA256", nullptr), &EVP_MD_free),
        md5_(EVP_MD_fetch(nullptr, "MD5", nullptr), &EVP_MD_free),
        context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {}

  bool ready() const { return sha256_ && md5_ && context_; }

  // Restarts the shared context and drops any hash still in progress, so each Begin, Add, Finish
  // sequence has to end before the next one starts.
  bool Begin(const EVP_MD *md) { return EVP_DigestInit_ex2(context_.get(), md, nullptr) == 1; }
  bool Add(Piece piece) {
    return EVP_DigestUpdate(context_.get(), piece.data(), piece.size()) == 1;
  }
  // Appends the digest to out; false on failure.
  bool Finish(Bytes &out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return false;
    out.insert(out.end(), digest, digest + length);
    return true;
  }
  bool Hash(const EVP_MD *md, Piece piece, Bytes &out) {
    return Begin(md) && Add(piece) && Finish(out);
  }

  const EVP_MD *sha256() const { return sha256_.get(); }
  const EVP_MD *md5() const { return md5_.get(); }

 private:
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256_;
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md5_;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Feeds the whole file to the hasher in pieces; false when it cannot be read whole or is empty.
bool AddWholeFile(Hasher &hasher, const std::string &path) {
  const std::optional<std::filesystem::path> native = platform::FileSystemPath(path);
  std::error_code error;
  if (!native || !std::filesystem::is_regular_file(*native, error)) return false;
  std::ifstream in(*native, std::ios::binary);
  if (!in) return false;
  std::vector<char> piece(kFileReadPiece);
  std::size_t total = 0;
  // The last read usually comes up short and sets the fail bit, yet gcount() still tells how many
  // bytes arrived, so they are hashed before the loop tests the stream. A file of 100000 bytes
  // gives pieces of 65536 and 34464. Only bad() means a real read error.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in.bad()) return false;
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && !hasher.Add({reinterpret_cast<const std::uint8_t *>(piece.data()), got}))
      return false;
    total += got;
  }
  return total > 0;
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

std::vector<std::uint8_t> ComputeModuleDigest(const ModuleKey &key,
                                              const std::string &path) {
  Hasher hasher;
  if (!hasher.ready()) return {};
  // The first value hashed is product, vendor, the SHA-256 of both, then the file's contents.
  std::string names;
  names.append(key.product).append(key.vendor);
  Bytes names_digest;
  if (!hasher.Hash(hasher.sha256(), AsPiece(names), names_digest)) return {};
  Bytes d;
  // AddWholeFile continues the hash begun here, so names, their digest and the contents form one
  // stream; the order of these calls is part of the digest.
  if (!hasher.Begin(hasher.sha256()) || !hasher.Add(AsPiece(names)) || !hasher.Add(names_digest) ||
      !AddWholeFile(hasher, path) || !hasher.Finish(d)) {
    return {};
  }
  Bytes halves;
  Bytes w;
  // Round 0 starts from the file hash in d; each later round first sets d to the SHA-256 of the
  // previous w. Then w becomes the SHA-256 of two joined 16-byte MD5s, with the one of d's second
  // half in front. Swapping the halves or changing the round count would invalidate every stored
  // digest.
  for (int round = 0; round < kModuleDigestRounds; ++round) {
    if (round > 0) {
      d.clear();
      if (!hasher.Hash(hasher.sha256(), w, d)) return {};
    }
    // Both 16-byte slices below need exactly this size; going past the end of a span is undefined
    // behaviour.
    if (d.size() != 32) return {};
    halves.clear();
    w.clear();
    if (!hasher.Hash(hasher.md5(), Piece(d).subspan(16, 16), halves) ||
        !hasher.Hash(hasher.md5(), Piece(d).first(16), halves) ||
        !hasher.Hash(hasher.sha256(), halves, w)) {
      return {};
    }
  }
  Bytes result;
  if (!hasher.Hash(hasher.sha256(), w, result)) return {};
  return result;
}

std::vector<std::uint8_t> DecodeDigestText(std::string_view text) {
  std::string compact;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') continue;
    // Only a CR directly before LF is dropped. A lone CR stays in the text and fails the alphabet
    // check below.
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
  // EVP_DecodeBlock counts padding as decoded zero bytes, so the surplus is cut off afterwards. A
  // 32-byte digest is 44 characters with one "=": 33 bytes come out and the resize leaves 32.
  int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(compact.data()),
                               static_cast<int>(compact.size()));
  if (length < 0 || static_cast<std::size_t>(length) != out.size()) return {};
  out.resize(out.size() - padding);
  return out;
}

std::string EncodeDigestText(const std::vector<std::uint8_t> &digest) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the text. For 32 bytes the
  // buffer is 34 / 3 * 4 + 1 = 45 characters, and the resize leaves 44.
  std::string text((digest.size() + 2) / 3 * 4 + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), digest.data(),
                               static_cast<int>(digest.size()));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

namespace {

ModuleEntryCheck CheckModuleFile(const ModuleKey &key, const std::string &path,
                                 std::string_view expected_digest_text) {
  const Bytes actual = ComputeModuleDigest(key, path);
  if (actual.empty()) return ModuleEntryCheck::kFileUnusable;
  const Bytes expected = DecodeDigestText(expected_digest_text);
  // With both empty results returned early, the comparison below can never match two failures with
  // each other.
  if (expected.empty()) return ModuleEntryCheck::kDigestNotBase64;
  return expected == actual ? ModuleEntryCheck::kVerified : ModuleEntryCheck::kMismatch;
}

}  // namespace

bool VerifyModuleFile(const ModuleKey &key, const std::string &path,
                      std::string_view expected_digest_text) {
  return CheckModuleFile(key, path, expected_digest_text) == ModuleEntryCheck::kVerified;
}

ModuleEntryCheck CheckModuleEntry(const ModuleKey &key, std::string_view entry) {
  const installation::ModuleEntry parsed = installation::ParseModuleEntry(entry);
  if (!parsed.has_separator) return ModuleEntryCheck::kNoSeparator;
  return CheckModuleFile(key, std::string(parsed.path), parsed.digest);
}

}  // namespace lattix
