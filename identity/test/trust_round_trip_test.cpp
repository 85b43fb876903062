// Trust, Untrust and TrustIn against real NSS databases made by certutil, as the browsers'
// own would be.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "identity/browser_trust.h"
#include "lattix_test/expected_value.h"
#include "lattix_test/scoped_environment.h"
#include "lattix_test/scoped_temp_folder.h"
#include "platform/command_output.h"

namespace fs = std::filesystem;
using namespace lattix::browser_trust;
using lattix::platform::CommandOutput;
using lattix::platform::RunForOutput;

namespace {

constexpr std::chrono::seconds kLimit{60};

void RunChecked(const std::vector<std::string> &argv) {
  const lattix::platform::Expected<CommandOutput> run = RunForOutput(argv, kLimit);
  ASSERT_TRUE(run) << run.error().what;
  EXPECT_EQ(run->exit_code, 0) << argv[0] << " " << argv[1] << ": " << run->output;
}

std::string ReadText(const fs::path &file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TrustRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(db_.folder);
    RunChecked({"certutil", "-N", "-d", "sql:" + db_.folder, "--empty-password"});
  }

  // A self-signed certificate; by default the same subject for all, as every identity of ours
  // has (NSS files certificates of one subject under one nickname).
  std::string MakeCertificate(const std::string &name,
                              const std::string &subject = "/CN=localhost") {
    const fs::path cert = temp_ / (name + ".pem");
    RunChecked({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                (temp_ / (name + ".key")).string(), "-out", cert.string(), "-subj", subject,
                "-days", "2"});
    return cert.string();
  }

  int CountOurs() {
    const CommandOutput run = lattix::testing::ExpectValue(
        RunForOutput({"certutil", "-d", "sql:" + db_.folder, "-L", "-n", kNickname, "-a"}, kLimit));
    int count = 0;
    for (std::size_t at = 0; (at = run.output.find("BEGIN CERTIFICATE", at)) != std::string::npos;
         ++at) {
      ++count;
    }
    return count;
  }

  void AddByHand(const std::string &nickname, const std::string &flags, const std::string &file) {
    RunChecked(
        {"certutil", "-d", "sql:" + db_.folder, "-A", "-t", flags, "-n", nickname, "-i", file});
  }

  lattix::testing::ScopedTempFolder temp_{"lattix-trust"};
  BrowserDatabase db_{"test", (temp_ / "nssdb").string()};
};

TEST_F(TrustRoundTrip, TrustReplacesAnOlderIdentityAndUntrustLeavesOthersAlone) {
  const std::string old_cert = MakeCertificate("old");
  const std::string new_cert = MakeCertificate("new");
  const std::string other_cert = MakeCertificate("other", "/CN=someone else");
  AddByHand("someone else", "C,,", other_cert);
  EXPECT_EQ(TrustIn(db_, ReadText(old_cert)), TrustState::kNotTrusted);

  std::string reason;
  ASSERT_TRUE(Trust(db_, old_cert, &reason)) << reason;
  EXPECT_EQ(TrustIn(db_, ReadText(old_cert)), TrustState::kTrusted);
  EXPECT_EQ(TrustIn(db_, ReadText(new_cert)), TrustState::kNotTrusted);

  ASSERT_TRUE(Trust(db_, new_cert, &reason)) << reason;
  EXPECT_EQ(CountOurs(), 1);
  EXPECT_EQ(TrustIn(db_, ReadText(new_cert)), TrustState::kTrusted);
  EXPECT_EQ(TrustIn(db_, ReadText(old_cert)), TrustState::kNotTrusted);
  // Trusting again changes nothing.
  ASSERT_TRUE(Trust(db_, new_cert, &reason)) << reason;
  EXPECT_EQ(CountOurs(), 1);

  ASSERT_TRUE(Untrust(db_, &reason)) << reason;
  EXPECT_EQ(CountOurs(), 0);
  EXPECT_EQ(TrustIn(db_, ReadText(new_cert)), TrustState::kNotTrusted);
  const CommandOutput others = lattix::testing::ExpectValue(
      RunForOutput({"certutil", "-d", "sql:" + db_.folder, "-L", "-n", "someone else"}, kLimit));
  EXPECT_EQ(others.exit_code, 0) << others.output;
  // Nothing of ours left is not a failure.
  EXPECT_TRUE(Untrust(db_, &reason)) << reason;
}

TEST_F(TrustRoundTrip, ACopyOfOurSubjectAddedByHandUnderAnotherNameIsLeftAlone) {
  // NSS lists it under our nickname too, yet deleting by our nickname never reaches it.
  const std::string old_cert = MakeCertificate("old");
  const std::string new_cert = MakeCertificate("new");
  AddByHand("lattix", "P,,", old_cert);
  std::string reason;
  ASSERT_TRUE(Trust(db_, new_cert, &reason)) << reason;
  EXPECT_EQ(CountOurs(), 2);
  EXPECT_EQ(TrustIn(db_, ReadText(new_cert)), TrustState::kTrusted);
  ASSERT_TRUE(Trust(db_, new_cert, &reason)) << reason;
  EXPECT_EQ(TrustIn(db_, ReadText(new_cert)), TrustState::kTrusted);
  ASSERT_TRUE(Untrust(db_, &reason)) << reason;
  EXPECT_EQ(TrustIn(db_, ReadText(new_cert)), TrustState::kNotTrusted);
  const CommandOutput old_name = lattix::testing::ExpectValue(
      RunForOutput({"certutil", "-d", "sql:" + db_.folder, "-L", "-n", "lattix"}, kLimit));
  EXPECT_EQ(old_name.exit_code, 0) << old_name.output;
}

TEST_F(TrustRoundTrip, UntrustRemovesEveryCertificateUnderOurName) {
  const std::string first = MakeCertificate("first");
  const std::string second = MakeCertificate("second");
  AddByHand(kNickname, kTrustFlags, first);
  AddByHand(kNickname, kTrustFlags, second);
  ASSERT_EQ(CountOurs(), 2);
  std::string reason;
  ASSERT_TRUE(Untrust(db_, &reason)) << reason;
  EXPECT_EQ(CountOurs(), 0);
}

TEST_F(TrustRoundTrip, OursWithoutTheTrustFlagsIsNotTrusted) {
  const std::string cert = MakeCertificate("plain");
  for (const char *flags : {",,", "P,,", "C,,", ",CP,CP"}) {
    SCOPED_TRACE(flags);
    std::string reason;
    ASSERT_TRUE(Untrust(db_, &reason)) << reason;
    AddByHand(kNickname, flags, cert);
    EXPECT_EQ(TrustIn(db_, ReadText(cert)), TrustState::kNotTrusted);
  }
}

TEST_F(TrustRoundTrip, AMissingDatabaseIsUnreadableAndNeverMade) {
  const std::string cert = MakeCertificate("any");
  const BrowserDatabase missing{"test", (temp_ / "no-db").string()};
  fs::create_directories(missing.folder);
  std::string reason;
  EXPECT_EQ(TrustIn(missing, ReadText(cert)), TrustState::kUnreadable);
  EXPECT_FALSE(Untrust(missing, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(fs::is_empty(missing.folder));
  // A text without a certificate cannot be compared.
  EXPECT_EQ(TrustIn(db_, "no certificate"), TrustState::kUnreadable);
}

TEST_F(TrustRoundTrip, WithoutCertutilTheReasonNamesThePackage) {
  const std::string cert = MakeCertificate("any");
  lattix::testing::ScopedEnvironment no_path("PATH", (temp_ / "empty-bin").string());
  EXPECT_FALSE(CertutilInstalled());
  std::string reason;
  EXPECT_FALSE(Trust(db_, cert, &reason));
  EXPECT_NE(reason.find("libnss3-tools"), std::string::npos) << reason;
  EXPECT_EQ(TrustIn(db_, ReadText(cert)), TrustState::kUnreadable);
}

}  // namespace
