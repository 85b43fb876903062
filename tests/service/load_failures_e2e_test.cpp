// A plug-in that does not load: the page gets the same status word as always, and the reason
// reaches the vendor as one line on the service's standard error (the module host shares it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "channel/messages.h"
#include "host/module_digest.h"
#include "platform/registry.h"
#include "service_fixture.h"

namespace lattix::test {
namespace {

namespace fs = std::filesystem;

const std::string kProductKey = "Software\\Norvane\\Lattix\\mirelle";

// Builds a module's registry value, the path and its digest joined by "|". The digest is computed
// during the call, so the file must still exist then.
std::string EntryFor(const std::string &path) {
  return path + "|" + EncodeDigestText(ComputeModuleDigest(ModuleKey{"talvora", "mirelle"}, path));
}

// Checks a failed load from both ends: the page's reply and the service's captured output. Tests
// that need registry values write them before StartService, and ExpectFailure then takes one
// module at a time over an open page.
class LoadFailures : public ServiceTest {
 protected:
  void SetValue(const std::string &name, const std::string &text) {
    // Points the registry at a directory of this test for the length of the write. A failed ASSERT
    // below leaves only this helper; the calling test runs on.
    const lattix::testing::ScopedEnvironment store("LATTIX_REGISTRY_DIR", (dir() / "registry").string());
    ASSERT_TRUE(platform::RegistryWriteString(platform::Hive::kLocalMachine, kProductKey, name, text));
  }

  // Asks for module and expects the status word on the page and the reason on standard error.
  void ExpectFailure(PageClient &page, const std::string &module, std::string_view status,
                     const std::string &reason) {
    SCOPED_TRACE(module);
    Request request;
    request.module = module;
    request.id = "load-" + module;
    // The whole response is compared, with an empty reply text, so a reason leaking to the page
    // would fail here.
    EXPECT_EQ(Ask(page, request.Text()), BuildResponse(request.id, request.tabid, status, "", request.callback));
    const std::string line = "LattixService: plug-in talvora.mirelle." + module + " not loaded: ";
    // The reply and the line on standard error travel separately, so the line may show up after
    // the reply and is waited for.
    const bool reported = WaitUntil([&] { return Output().find(line) != std::string::npos; }, milliseconds(5000));
    ASSERT_TRUE(reported) << "no line \"" << line << "\"";
    const std::string output = Output();
    const std::size_t at = output.find(line) + line.size();
    // Only the rest of this one line is searched, so a reason printed for another module cannot
    // satisfy the check. If no line break has arrived yet, the count becomes huge and substr stops
    // at the end of the output.
    EXPECT_NE(output.substr(at, output.find('\n', at) - at).find(reason), std::string::npos)
        << "expected \"" << reason << "\" in: " << output.substr(at, output.find('\n', at) - at);
  }
};

TEST_F(LoadFailures, EachReasonReachesStandardErrorAndThePageGetsItsStatusWord) {
  const fs::path not_library = dir() / "notes.so";
  std::ofstream(not_library) << "not a shared library";
  const fs::path gone = dir() / "gone.so";
  fs::copy_file(LATTIX_PAGE_PLUGIN, gone);
  // The entry is made while the copy exists and the copy is removed afterwards, which leaves a
  // well-formed entry whose only fault is the missing file.
  const std::string gone_entry = EntryFor(gone.string());
  fs::remove(gone);
  // The 300 characters after the separator exceed the limit of 259 by themselves, however short
  // the plug-in's path is.
  const std::string too_long = std::string(LATTIX_PAGE_PLUGIN) + "|" + std::string(300, 'A');

  // The value with the empty name holds the list of modules. "noentry" is listed but gets no value
  // of its own, while "unlisted" is asked for below and is absent here.
  SetValue("", "list:dex,noentry,long,noseparator,notbase64,tampered,gone,notlib,noexport,initfail,nocall");
  SetValue("dex", EntryFor(LATTIX_PAGE_PLUGIN));
  SetValue("long", too_long);
  SetValue("noseparator", LATTIX_PAGE_PLUGIN);
  SetValue("notbase64", std::string(LATTIX_PAGE_PLUGIN) + "|not*base64");
  // The digest of another file under this file's path.
  SetValue("tampered", std::string(LATTIX_PAGE_PLUGIN) + "|" +
                           EntryFor(LATTIX_TEST_PLUGIN_NOEXPORT).substr(std::string(LATTIX_TEST_PLUGIN_NOEXPORT).size() + 1));
  SetValue("gone", gone_entry);
  SetValue("notlib", EntryFor(not_library.string()));
  SetValue("noexport", EntryFor(LATTIX_TEST_PLUGIN_NOEXPORT));
  SetValue("initfail", EntryFor(LATTIX_TEST_PLUGIN_INITFAIL));
  SetValue("nocall", EntryFor(LATTIX_TEST_PLUGIN_NOCALL));
  ASSERT_TRUE(StartService());
  auto page = Open();
  ASSERT_TRUE(page);

  struct Case {
    std::string module;
    std::string_view status;
    std::string reason;
  };
  // Entries that are missing, malformed or at odds with their file give kStatusBlockClient; an
  // unlisted module, or a file that passes its digest and then fails to load or start, gives
  // kStatusFalse. So "tampered" stops at the digest, while "notlib", whose digest is right, gets
  // as far as loading. Each reason is a fragment to be found in the line.
  const Case cases[] = {
      {"noentry", kStatusBlockClient,
       "the value \"noentry\" of HKEY_LOCAL_MACHINE\\" + kProductKey + " is missing or not text"},
      {"long", kStatusBlockClient, "is " + std::to_string(too_long.size()) + " characters long; the host reads at most 259"},
      {"noseparator", kStatusBlockClient, "has no \"|\" before a digest"},
      {"notbase64", kStatusBlockClient, "is empty or not Base64"},
      {"tampered", kStatusBlockClient, "the file " + std::string(LATTIX_PAGE_PLUGIN) + " does not match the entry's digest"},
      {"gone", kStatusBlockClient, "the file " + gone.string() + " is missing"},
      {"unlisted", kStatusFalse, "does not name the module"},
      {"notlib", kStatusFalse, "cannot load " + not_library.string() + ": "},
      {"noexport", kStatusFalse, std::string(LATTIX_TEST_PLUGIN_NOEXPORT) + " exports no Initialize"},
      {"initfail", kStatusFalse, "returned 1, not 0"},
      {"nocall", kStatusFalse, "left Call empty"},
  };
  // All cases share one page and one service, so a failed load must leave both able to answer the
  // next request.
  for (const Case &c : cases) ExpectFailure(*page, c.module, c.status, c.reason);

  // A module that loads says nothing, and the pages never see a reason.
  Request request;
  ASSERT_TRUE(page->Send(request.Text()));
  const auto reply = page->Receive();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("\"TRUE\""), std::string::npos) << *reply;
  EXPECT_EQ(Output().find("talvora.mirelle.dex not loaded"), std::string::npos);
}

// The module is not in the list, so its name, which the page chose, is printed in the failure
// line.
TEST_F(LoadFailures, AModuleNameCannotStartALineOfItsOwn) {
  SetValue("", "list:dex");
  ASSERT_TRUE(StartService());
  auto page = Open();
  ASSERT_TRUE(page);
  Request request;
  request.module = "x\\nLattixService: forged";  // a line break once the JSON is read
  EXPECT_EQ(Ask(*page, request.Text()), BuildResponse(request.id, request.tabid, kStatusFalse, "", request.callback));
  // The break is expected as the four visible characters \x0a, which keeps the whole name on one
  // line.
  const std::string line = "LattixService: plug-in talvora.mirelle.x\\x0aLattixService: forged not loaded: ";
  EXPECT_TRUE(WaitUntil([&] { return Output().find(line) != std::string::npos; }, milliseconds(5000))) << Output();
  // Checked after the wait above, when the line is already in the output; a raw line break in the
  // name would be found here.
  EXPECT_EQ(Output().find("\nLattixService: forged"), std::string::npos);
}

TEST_F(LoadFailures, AFailingProgramCheckIsExplained) {
  // A copy of the program whose reference holds another digest.
  const fs::path program = dir() / "LattixService";
  // A copy lets the test put its own .sig file beside the program without touching the built one.
  fs::copy_file(LATTIX_SERVICE_FILE, program);
  fs::permissions(program, fs::perms::owner_all);
  // Laid out as sha256sum writes it: 64 hex digits, two spaces and the file name.
  std::ofstream(program.string() + ".sig") << std::string(64, '0') << "  LattixService\n";
  UseServiceFile(program.string());
  ASSERT_TRUE(StartService());
  auto page = Open();
  ASSERT_TRUE(page);
  // This test writes nothing to the registry, so the expected status and reason can only come from
  // the program check, not from an entry.
  ExpectFailure(*page, "dex", kStatusBlockEx,
                "the program file " + program.string() + " does not match the SHA-256 in " + program.string() + ".sig");
}

}  // namespace
}  // namespace lattix::test
