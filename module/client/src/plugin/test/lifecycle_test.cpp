// Initialize, Init, Finalize and the init states every later call reports.
#include <gtest/gtest.h>

#include <string>

#include "installed_plugin.h"
#include "test_control.h"

namespace lattix::dex::testing {
namespace {

// Library variants for the InstalledPlugin constructor, given as files by build macros. Whichever
// is chosen gets installed under the one name kAppLibraryFileName.
const std::string kScripted = AMDEX_APP_SCRIPTED_FILE;
const std::string kWithoutDebugLog = AMDEX_APP_WITHOUT_DEBUG_LOG_FILE;

// Expected reply when the init state refuses a call. The outer status stays "0" and the failure
// shows as res "-1" inside, with cmd and sid empty even though kNoop names a command. The message
// is inserted without JSON escaping, so it must hold no quotes or backslashes.
std::string ErrorReply(const std::string &message) {
  return R"({"reply":{"status":"0", "reply":{"res":"-1","cmd":"","sid":"","err":")" + message +
         R"("}}})";
}

const std::string kNoop = NativeRequest("t1", "noop", "[]");

// Shared frame for tests that count loaded library copies and calls into them. A test's
// InstalledPlugin is a local of its body, so it is already destroyed when TearDown demands a count
// of zero.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { ResetControl(); }
  void TearDown() override { EXPECT_EQ(LoadedCopies(), 0) << "a library copy stayed loaded"; }
};

// Checks the table that InstalledPlugin obtained, then loads the same plug-in file a second time
// to reach the raw Initialize, since the helper hands out only the filled table.
TEST_F(Lifecycle, InitializeFillsTheTableAndRefusesNull) {
  InstalledPlugin plugin(kScripted);
  const PluginOps &ops = plugin.ops();
  EXPECT_EQ(ops.version, 2u);
  EXPECT_EQ(ops.size, sizeof(PluginOps));
  EXPECT_NE(ops.Init, nullptr);
  EXPECT_NE(ops.Finalize, nullptr);
  EXPECT_NE(ops.Alloc, nullptr);
  EXPECT_NE(ops.Free, nullptr);
  EXPECT_NE(ops.Call, nullptr);
  EXPECT_NE(ops.SetCallback, nullptr);
  // Initialize loads nothing.
  EXPECT_EQ(LoadedCopies(), 0);

  platform::Expected<platform::DynamicLibrary> again =
      platform::DynamicLibrary::Load((plugin.InstallFolder() / kPluginFileName).string());
  // Stops the test here on a failed load, because the next line dereferences the result.
  ASSERT_TRUE(again) << again.error().what;
  auto initialize = again->Function<InitializeFn>("Initialize");
  ASSERT_NE(initialize, nullptr);
  EXPECT_EQ(initialize(nullptr), -1);
}

// The other entries are reachable only through the PluginOps table, so looking them up by name
// must give null.
TEST_F(Lifecycle, OnlyInitializeIsExported) {
  InstalledPlugin plugin(kScripted);
  platform::Expected<platform::DynamicLibrary> library =
      platform::DynamicLibrary::Load((plugin.InstallFolder() / kPluginFileName).string());
  ASSERT_TRUE(library) << library.error().what;
  for (const char *name : {"Init", "Finalize", "Call", "SetCallback", "OnAppResult", "Alloc"}) {
    EXPECT_EQ(library->Symbol(name), nullptr) << name;
  }
}

TEST_F(Lifecycle, CallBeforeInitIsNotYetInit) {
  InstalledPlugin plugin(kScripted);
  EXPECT_EQ(plugin.Call(kNoop), ErrorReply("Not Yet init"));
  // The refusal comes from the plug-in itself: no call got through to the application library.
  EXPECT_EQ(AppFuncCalls(), 0);
}

// Two ways to fail before the start call is made. Each plug-in lives in its own block, so the
// first is gone before the second is installed.
TEST_F(Lifecycle, LoadFailuresReportTheirState) {
  RecordingHost host(5);
  {
    InstalledPlugin no_library("");
    no_library.ops().Init(host.context());
    EXPECT_EQ(no_library.Call(kNoop), ErrorReply("AMdexApp Load Error"));
  }
  {
    // zwDexDebugLog is never called, yet its absence refuses the library.
    InstalledPlugin missing_export(kWithoutDebugLog);
    missing_export.ops().Init(host.context());
    EXPECT_EQ(LoadedCopies(), 0);
    EXPECT_EQ(missing_export.Call(kNoop), ErrorReply("AMdexApp Export Function Not Exist"));
    // The export check comes before the start, so no start call was recorded.
    EXPECT_EQ(LastStart(), std::nullopt);
  }
}

// Codes -4 to -10 each have their own message. Codes outside that range, here 42 and -11, fall
// back to "Not Yet init", the same text as before any Init.
TEST_F(Lifecycle, RefusedStartUnloadsTheLibraryAndNamesTheCause) {
  const struct {
    int code;
    const char *message;
  } cases[] = {
      {-4, "Signature Check Error(AMdexMain)"},
      {-5, "Signature Check Error(AMdexApp)"},
      {-6, "AMCMVP Load Error"},
      {-7, "AMECDH Load Error"},
      {-8, "Signature Check Error(AMCMVP)"},
      {-9, "Signature Check Error(AMECDH)"},
      {-10, "Signature Check Error(AMdex)"},
      {42, "Not Yet init"},
      {-11, "Not Yet init"},
  };
  RecordingHost host(5);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    // SetUp runs once for the whole test, so each case has to reset the control state itself
    // before setting its start code.
    ResetControl();
    SetStartCode(c.code);
    InstalledPlugin plugin(kScripted);
    // Init answers 0 even when the start is refused; the cause shows only in the reply to a later
    // Call.
    EXPECT_EQ(plugin.ops().Init(host.context()), 0);
    EXPECT_EQ(LoadedCopies(), 0);
    EXPECT_EQ(plugin.Call(kNoop), ErrorReply(c.message));
    EXPECT_EQ(AppFuncCalls(), 0);
  }
}

// The second case shows that a host mode of 0 is passed on as 0 and not taken as missing; only a
// null host context gives the default of 1.
TEST_F(Lifecycle, SetAppModeGetsEmptyTextsTheInstallPathsAndTheHostMode) {
  const struct {
    bool with_host;
    std::uint32_t host_mode;
    std::uint32_t expected_mode;
  } cases[] = {{true, 5, 5}, {true, 0, 0}, {false, 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected_mode);
    ResetControl();
    RecordingHost host(c.host_mode);
    InstalledPlugin plugin(kScripted);
    plugin.ops().Init(c.with_host ? host.context() : nullptr);
    std::optional<StartCall> start = LastStart();
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->text1, "");
    EXPECT_EQ(start->text2, "");
    EXPECT_EQ(start->plugin_path, (plugin.InstallFolder() / kPluginFileName).string());
    EXPECT_EQ(start->library_path, (plugin.InstallFolder() / kAppLibraryFileName).string());
    EXPECT_EQ(start->mode, c.expected_mode);
    // Exactly one copy each time round, as the previous case's plug-in was destroyed at the end of
    // its pass.
    EXPECT_EQ(LoadedCopies(), 1);
  }
}

// After Finalize the reply differs from the one before Init: the request is parsed, so cmd "sign"
// and sid "s9" come back, with res "-100" in place of "-1".
TEST_F(Lifecycle, FinalizeUnloadsButKeepsTheStateSoCallsSayNotLoaded) {
  RecordingHost host(5);
  InstalledPlugin plugin(kScripted);
  plugin.ops().Init(host.context());
  EXPECT_EQ(plugin.ops().Finalize(), 0);
  EXPECT_EQ(LoadedCopies(), 0);
  EXPECT_EQ(
      plugin.Call(NativeRequest("t1", "sign", R"([{"sid":"s9"}])")),
      R"({"reply":{"status":"0", "reply":{"res":"-100","cmd":"sign","sid":"s9","err":"AMdexApp_Not_Load"}}})");
  EXPECT_EQ(AppFuncCalls(), 0);
}

// A failed Init is not final: a second one, with no Finalize between, loads the library again and
// replaces the stored error.
TEST_F(Lifecycle, SecondInitStartsOverAfterAFailure) {
  RecordingHost host(5);
  SetStartCode(-7);
  InstalledPlugin plugin(kScripted);
  plugin.ops().Init(host.context());
  EXPECT_EQ(plugin.Call(kNoop), ErrorReply("AMECDH Load Error"));

  SetStartCode(0);
  plugin.ops().Init(host.context());
  EXPECT_EQ(LoadedCopies(), 1);
  EXPECT_EQ(plugin.Call(kNoop),
            R"({"reply":{"status":"0", "reply":{"res":"0","cmd":"noop","sid":"","result":"OK"}}})");
  // One call, not two: the Call made after the failed Init never reached the library.
  EXPECT_EQ(AppFuncCalls(), 1);
}

}  // namespace
}  // namespace lattix::dex::testing
