#include "identity/server_identity.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installation/registry_names.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "lattix_test/scoped_test_hives.h"
#include "identity/pem_text.h"
#include "platform/registry.h"

namespace lattix::identity {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

TEST(PemText, Base64KnownAnswers) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(Base64Encode(Bytes(in)), out) << in;
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>(917)).size(), 1224u);
  const std::string key_sized = Base64Encode(std::vector<std::uint8_t>(1191));
  EXPECT_EQ(key_sized.size(), 1588u);
  EXPECT_EQ(key_sized.find('='), std::string::npos);
}

TEST(PemText, WrapEndsEveryLineAndKeepsLinesAt64) {
  EXPECT_EQ(WrapPemLines(""), "");
  EXPECT_EQ(WrapPemLines("abc"), "abc\n");
  EXPECT_EQ(WrapPemLines(std::string(64, 'a')), std::string(64, 'a') + "\n");
  EXPECT_EQ(WrapPemLines(std::string(65, 'a')), std::string(64, 'a') + "\na\n");
}

struct X509Free {
  void operator()(X509 *cert) const { X509_free(cert); }
};

std::unique_ptr<X509, X509Free> ParseCertificate(const std::string &pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

TEST(ServerIdentity, BuiltInIsALeafForTheLoopbackWithItsKey) {
  const std::string cert = GetServerIdentity("cert");
  const std::string key = GetServerIdentity("key");
  EXPECT_TRUE(cert.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(cert.ends_with("\n-----END CERTIFICATE-----"));
  EXPECT_TRUE(key.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
  EXPECT_TRUE(key.ends_with("\n-----END RSA PRIVATE KEY-----"));
  // Body lines are 64 characters except the last.
  const std::size_t body_start = cert.find('\n') + 1;
  const std::string body = cert.substr(body_start, cert.rfind("-----END") - body_start);
  std::size_t start = 0, lines = 0;
  while (start < body.size()) {
    const std::size_t end = body.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    if (end + 1 < body.size()) {
      EXPECT_EQ(end - start, 64u);
    }
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, (1224u + 63) / 64);
  EXPECT_TRUE(IdentityLoads(cert, key));

  auto x509 = ParseCertificate(cert);
  ASSERT_TRUE(x509);
  EXPECT_EQ(X509_check_ca(x509.get()), 0);
  EXPECT_EQ(X509_check_ip_asc(x509.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(x509.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(i2d_X509(x509.get(), nullptr), 917);

  EXPECT_EQ(GetServerIdentity("other"), "");
  EXPECT_EQ(GetServerIdentity(""), "");
}

// The installation's own identity replaces the built-in one only when both files load and fit.
class RegisteredIdentity : public ::testing::Test {
 protected:
  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  void Register(const std::string &cert, const std::string &key) {
    using platform::Hive;
    ASSERT_TRUE(platform::RegistryWriteString(Hive::kCurrentUser, installation::kBridgeKey, installation::kCertificateFileValue, cert));
    ASSERT_TRUE(platform::RegistryWriteString(Hive::kCurrentUser, installation::kBridgeKey, installation::kPrivateKeyFileValue, key));
  }
  testing::ScopedTempFolder dir_{"lattix-identity-test"};
  testing::ScopedTestHives hives_;
};

TEST_F(RegisteredIdentity, UsedWhenBothLoadElseBuiltIn) {
  EXPECT_FALSE(LoadServerIdentity().from_setting);

  // The built-in pair written out stands in for an installation's pair.
  const std::string cert = Write("cert.pem", GetServerIdentity("cert"));
  const std::string key = Write("key.pem", GetServerIdentity("key"));
  Register(cert, key);
  const ServerIdentity chosen = LoadServerIdentity();
  EXPECT_TRUE(chosen.from_setting);
  EXPECT_EQ(chosen.certificate_pem, GetServerIdentity("cert"));

  const std::string broken = Write("broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  Register(broken, key);
  EXPECT_FALSE(LoadServerIdentity().from_setting);
  Register(cert, (dir_ / "missing.pem").string());
  EXPECT_FALSE(LoadServerIdentity().from_setting);
}

}  // namespace
}  // namespace lattix::identity
