/*
 * Checks the module digest code against a second computation built here from OpenSSL calls, so
 * that an error in the code under test is not repeated in the expected value. The fixture writes
 * one plug-in file into a temporary folder, and the tests digest it, verify it against its Base64
 * text, and then vary one thing at a time: the key, the file or the text. Verification has to
 * answer false in all the bad cases, and a malformed text has to decode to an empty result.
 */
#include "host/module_digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "lattix_test/scoped_temp_folder.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The digest computed step by step with OpenSSL's one-shot calls.
Bytes Digest(const char *algorithm, const Bytes &data) {
  // The buffer has room for the longest OpenSSL digest and is then cut to the length reported: 32
  // bytes for SHA256, 16 for MD5.
  Bytes out(EVP_MAX_MD_SIZE);
  std::size_t length = 0;
  EXPECT_EQ(EVP_Q_digest(nullptr, algorithm, nullptr, data.data(), data.size(), out.data(), &length), 1);
  out.resize(length);
  return out;
}

// Takes the product before the vendor, the reverse of the order in ModuleKey. The first input is
// the names, their SHA256 and the file contents: for "mirelle" and "talvora" that is 14 bytes, 32
// bytes and then the file.
Bytes ExpectedDigest(const std::string &product, const std::string &vendor, const std::string &contents) {
  Bytes names(product.begin(), product.end());
  names.insert(names.end(), vendor.begin(), vendor.end());
  Bytes w = names;
  Bytes h = Digest("SHA256", names);
  w.insert(w.end(), h.begin(), h.end());
  w.insert(w.end(), contents.begin(), contents.end());
  for (int round = 0; round < 1000; ++round) {
    Bytes d = Digest("SHA256", w);
    // The 32-byte hash is split into halves of 16 bytes, and the MD5 of the upper half goes first
    // in the joined input. Changing that order, or the number of rounds, changes the result.
    Bytes second = Digest("MD5", Bytes(d.begin() + 16, d.end()));
    Bytes first = Digest("MD5", Bytes(d.begin(), d.begin() + 16));
    Bytes joined = second;
    joined.insert(joined.end(), first.begin(), first.end());
    w = Digest("SHA256", joined);
  }
  return Digest("SHA256", w);
}

std::string Base64(const Bytes &bytes) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a closing zero.
  // For 32 bytes that is 44 + 1, which fits in the 68 reserved here; the resize below then drops
  // the rest.
  std::string text(bytes.size() * 2 + 4, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes.data(),
                               static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

class ModuleDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal is in two parts because "\x7fE" would be read as one longer hex escape.
    const char start[] = "\x7f" "ELF plug-in\0with zeros\r\n";
    // The explicit length keeps the text after the embedded zero, where a plain conversion would
    // stop; the 1 taken off is the literal's closing zero.
    contents_ = std::string(start, sizeof start - 1);
    // The factor 7 is odd, so the low bytes run through all 256 values before they repeat.
    for (int i = 0; i < 5000; ++i) contents_.push_back(static_cast<char>(i * 7));
    Write("plugin.so", contents_);
  }

  std::string Write(const char *name, const std::string &contents) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps CR LF and zeros as they are.
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return (dir_ / name).string();
  }
  std::string Path(const char *name) const { return (dir_ / name).string(); }

  testing::ScopedTempFolder dir_{"lattix-digest"};
  std::string contents_;
};

TEST_F(ModuleDigestTest, MatchesAnIndependentComputation) {
  Bytes expected = ExpectedDigest("mirelle", "talvora", contents_);
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(ComputeModuleDigest(ModuleKey{"talvora", "mirelle"}, Path("plugin.so")), expected);
  // Product first, vendor second: swapping them changes the digest.
  EXPECT_NE(ComputeModuleDigest(ModuleKey{"mirelle", "talvora"}, Path("plugin.so")), expected);
  EXPECT_EQ(EncodeDigestText(expected), Base64(expected));
}

TEST_F(ModuleDigestTest, VerifyPassesOnlyForTheRegisteredFile) {
  const std::string text = Base64(ExpectedDigest("mirelle", "talvora", contents_));
  EXPECT_TRUE(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, Path("plugin.so"), text));

  // Wrapped over lines, with LF and with CR LF.
  std::string wrapped_lf, wrapped_crlf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The 44 characters are broken before positions 10, 20, 30 and 40. Only the LF variant also
    // gets a break at the very end.
    if (i > 0 && i % 10 == 0) {
      wrapped_lf += "\n";
      wrapped_crlf += "\r\n";
    }
    wrapped_lf += text[i];
    wrapped_crlf += text[i];
  }
  EXPECT_TRUE(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, Path("plugin.so"), wrapped_lf + "\n"));
  EXPECT_TRUE(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, Path("plugin.so"), wrapped_crlf));

  std::string changed = contents_;
  // Flips one bit and keeps the size: position 100 is 75 bytes into the generated part, where 75 *
  // 7 leaves 13, which becomes 12.
  changed[100] ^= 1;
  Write("changed.so", changed);
  Write("empty.so", "");
  fs::create_directory(dir_ / "folder.so");
  for (const std::string &path : {Path("changed.so"), Path("empty.so"), Path("missing.so"),
                                  Path("folder.so"), std::string()}) {
    EXPECT_FALSE(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, path, text)) << path;
  }
  EXPECT_FALSE(VerifyModuleFile(ModuleKey{"norvane", "mirelle"}, Path("plugin.so"), text));
  // No vendor or product pair is exempt from the check.
  EXPECT_FALSE(VerifyModuleFile(ModuleKey{"pellucor", "harbinor"}, Path("missing.so"), text));
  EXPECT_FALSE(VerifyModuleFile(ModuleKey{"norvane", "tidewell"}, Path("changed.so"), text));
}

TEST_F(ModuleDigestTest, MalformedDigestTextsFail) {
  const std::string text = Base64(ExpectedDigest("mirelle", "talvora", contents_));
  ASSERT_EQ(text.back(), '=');  // 32 bytes: 44 characters with one "="
  const std::string body = text.substr(0, text.size() - 1);
  // Several of these keep the full 44 characters, such as the one with "===" and the one with "="
  // inside, so a check of the length alone would let them through.
  const std::vector<std::string> malformed = {
      "",                          // empty
      body,                        // padding missing
      body.substr(0, 41) + "===",  // more than two "="
      text + "AAAA",               // data after the padding
      body.substr(0, 20) + "=" + body.substr(21) + "=",  // "=" inside
      text.substr(0, 10) + " " + text.substr(10),        // a blank
      text.substr(0, 10) + "\r" + text.substr(10),       // CR without LF
      text.substr(0, 10) + "*" + text.substr(11),        // outside the alphabet
      text.substr(0, 42),                                // cut short
  };
  for (const std::string &bad : malformed) {
    EXPECT_TRUE(DecodeDigestText(bad).empty()) << bad;
    EXPECT_FALSE(VerifyModuleFile(ModuleKey{"talvora", "mirelle"}, Path("plugin.so"), bad)) << bad;
  }
  // The decoder itself does not insist on 32 bytes: these give 3 bytes and 1 byte.
  EXPECT_EQ(DecodeDigestText("YWJj"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(DecodeDigestText("YQ=="), (Bytes{'a'}));
}

}  // namespace
}  // namespace lattix
