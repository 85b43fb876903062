// The dispatcher and the plug-in loader in this process, with the test plug-ins.
#include <gtest/gtest.h>

#include <fstream>

#include "channel/messages.h"
#include "dispatch_fixture.h"
#include "host/dispatcher.h"
#include "host/plugin_loader.h"
#include "host/program_path.h"

namespace lattix {
namespace {

using test::DispatchFixture;

std::string Native(const std::string &module, const std::string &fname, const std::string &id = "1") {
  return R"({"cmd": "native", "id": ")" + id + R"(", "tabid": "t1", "module": ")" + module +
         R"(", "origin": "https://a.example", "callback": "cb", "exfunc": {"fname": ")" + fname +
         R"(", "args": []}})";
}

// Tab "t1" and callback "cb" are fixed here, so a request compared with this must carry both.
std::string Response(const std::string &id, std::string_view status, const std::string &reply) {
  return BuildResponse(id, "t1", status, reply, "cb");
}

std::string PluginReply(const std::string &plugin, const std::string &fname) {
  return R"({"reply":{"status":"0", "reply":")" + plugin + " " + fname + R"("}})";
}

class DispatchTest : public ::testing::Test {
 protected:
  // The reference is computed from the file's contents, so the program file is written first. The
  // fixture folder is new for each test, which leaves the tests free to damage or remove the
  // reference.
  void SetUp() override {
    // A program file with a valid reference stands in for the module host's own.
    program_ = (fixture_.dir() / "LattixService").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the digest is taken.
    std::ofstream(program_) << "program";
    DispatchFixture::WriteReference(program_);
    SetProgramPath(program_);
  }

  ModuleKey Key() const { return ModuleKey{"talvora", fixture_.product()}; }
  // The last argument is the connection id and shows up in the record as "setcallback 5". The 5 in
  // the "init 5" lines is a different value: the end-to-end test finds it there too, with requests
  // from connections 3 and 4.
  std::string Dispatch(const std::string &text) { return DispatchRequest(Key(), text, 5); }
  LoadResult Load(const std::string &module) { return LoadPlugin(MakeModuleId(Key(), module)); }
  std::string Loaded() { return ListLoadedModules(Key()); }

  // A product of its own per test: the plug-in table lives as long as the process.
  DispatchFixture fixture_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::string program_;
};

// Goes through the ways a load can fail, first by configuration and library, then by the program's
// self check, and ends with a load that works. "dex" has a valid entry from the start but is not
// touched until the self check part, so only that check can stop it.
TEST_F(DispatchTest, LoadCodesAndTheirAnswers) {
  fixture_.SetDefault("list:dex,noexport,initfail,absent,tampered,gone");
  fixture_.SetModule("dex", fixture_.EntryFor(LATTIX_TEST_PLUGIN));
  fixture_.SetModule("noexport", fixture_.EntryFor(LATTIX_TEST_PLUGIN_NOEXPORT));
  fixture_.SetModule("initfail", fixture_.EntryFor(LATTIX_TEST_PLUGIN_INITFAIL));
  // Skipping the path and the bar of the other entry leaves its digest alone, which is then paired
  // with this plug-in's path.
  fixture_.SetModule("tampered", std::string(LATTIX_TEST_PLUGIN) + "|" +
                                     fixture_.EntryFor(LATTIX_TEST_PLUGIN_NOSET).substr(
                                         std::string(LATTIX_TEST_PLUGIN_NOSET).size() + 1));
  // The order matters: the file has to exist while EntryFor computes its digest and is removed
  // only afterwards. The entry is then correct in itself, and only the file is missing.
  std::filesystem::copy_file(LATTIX_TEST_PLUGIN_NOSET, fixture_.dir() / "gone.so");
  fixture_.SetModule("gone", fixture_.EntryFor((fixture_.dir() / "gone.so").string()));
  std::filesystem::remove(fixture_.dir() / "gone.so");

  struct Case {
    const char *module;
    LoadFailure failure;
    std::string_view status;
    std::string_view reason;  // part of what the vendor is told
  };
  const Case cases[] = {
      // named, but no entry
      {"absent", LoadFailure::kBlockedByConfig, kStatusBlockClient, "value \"absent\" of HKEY_LOCAL_MACHINE"},
      // digest of another file
      {"tampered", LoadFailure::kBlockedByConfig, kStatusBlockClient, "does not match the entry's digest"},
      // file removed
      {"gone", LoadFailure::kBlockedByConfig, kStatusBlockClient, "gone.so is missing"},
      // not in the list
      {"other", LoadFailure::kLibraryNotLoaded, kStatusFalse, "does not name the module"},
      {"noexport", LoadFailure::kNotInitialized, kStatusFalse, "exports no Initialize"},
      {"initfail", LoadFailure::kNotInitialized, kStatusFalse, "returned 1, not 0"},
  };
  // Each module is tried twice, once through Load for the exact reason and once through Dispatch
  // for the status the page gets. A failure is not remembered, so the second try loads the library
  // again, which is why the counts below are 2.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.module);
    const LoadResult loaded = Load(c.module);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.failure(), c.failure);
    EXPECT_NE(loaded.reason().find(c.reason), std::string::npos) << loaded.reason();
    // A failed load must leave nothing in the plug-in table, or a later request would find a
    // plug-in that was never set up.
    EXPECT_EQ(FindPlugin(MakeModuleId(Key(), c.module)), nullptr);
    EXPECT_EQ(Dispatch(Native(c.module, "reply")), Response("1", c.status, ""));
  }
  // Libraries that could not be set up were unloaded again, each time.
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_noexport loaded"), 2);
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_noexport unloaded"), 2);
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_initfail unloaded"), 2);
  EXPECT_EQ(Loaded(), "");

  // A failing self check blocks every load, before the configuration is even read.
  std::ofstream(program_ + ".sig") << "0000000000000000000000000000000000000000000000000000000000000000\n";
  // The reference written above has the right form but the wrong value, which gives the "does not
  // match" reason.
  const LoadResult blocked = Load("dex");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.failure(), LoadFailure::kProgramCheckFailed);
  EXPECT_EQ(blocked.reason(), "the program file " + program_ + " does not match the SHA-256 in " + program_ + ".sig");
  EXPECT_EQ(Dispatch(Native("dex", "reply")), Response("1", kStatusBlockEx, ""));
  std::filesystem::remove(program_ + ".sig");
  // A missing reference gives a reason of its own, while the page sees the same blocked status as
  // for a wrong one.
  EXPECT_EQ(Load("dex").reason(), "the program's reference " + program_ + ".sig is missing or holds no SHA-256");
  EXPECT_EQ(Dispatch(Native("dex", "reply")), Response("1", kStatusBlockEx, ""));
  EXPECT_EQ(fixture_.Count("lattix_test_plugin loaded"), 0);

  DispatchFixture::WriteReference(program_);
  EXPECT_EQ(Dispatch(Native("dex", "reply", "2")),
            Response("2", kStatusTrue, PluginReply("lattix_test_plugin", "reply")));
  // Plug-ins already loaded keep working when the check would fail now.
  std::filesystem::remove(program_ + ".sig");
  // "null" gives the false status from the plug-in itself. A new load would have been answered
  // with the blocked status.
  EXPECT_EQ(Dispatch(Native("dex", "null", "3")), Response("3", kStatusFalse, ""));
  // Only one load of "dex" got as far as Init; the refused ones before it did not, and the last
  // call used the table.
  EXPECT_EQ(fixture_.Count("lattix_test_plugin init 5 " + std::to_string(sizeof(HostContext))), 1);
}

TEST_F(DispatchTest, RepliesAreFreedAndInitRunsOncePerKey) {
  // The default value is an entry here and not a "list:" text, so any module name leads to this
  // one library.
  fixture_.SetDefault(fixture_.EntryFor(LATTIX_TEST_PLUGIN));  // serves every module
  const std::string plugin = "lattix_test_plugin";
  EXPECT_EQ(Dispatch(Native("dex", "reply")), Response("1", kStatusTrue, PluginReply(plugin, "reply")));
  EXPECT_EQ(Dispatch(Native("dex", "empty")), Response("1", kStatusTrue, "{}"));
  EXPECT_EQ(Dispatch(Native("dex", "null")), Response("1", kStatusFalse, "{}"));
  // Another spelling, and a name with a point and a comma, are keys of their own.
  EXPECT_EQ(Dispatch(Native("DEX", "reply")), Response("1", kStatusTrue, PluginReply(plugin, "reply")));
  EXPECT_EQ(Dispatch(Native("x.y,z", "reply")), Response("1", kStatusTrue, PluginReply(plugin, "reply")));
  // The names are listed in load order with their spelling kept. The last one contains a comma
  // itself, so the text holds three modules although it has three commas.
  EXPECT_EQ(Loaded(), "dex,DEX,x.y,z");
  // Loading a plug-in that is in the table gives its ops again, without a second Init.
  const LoadResult again = Load("dex");
  ASSERT_TRUE(again);
  // The addresses are compared: the second load must give the very ops object in the table, not an
  // equal copy.
  EXPECT_EQ(&again.ops(), FindPlugin(MakeModuleId(Key(), "dex")));
  // There is one Init for each of the three keys, although all of them use the same library file.
  EXPECT_EQ(fixture_.Count(plugin + " init 5 " + std::to_string(sizeof(HostContext))), 3);
  // "reply" was called once under each key, and each text was given back. The "null" call adds no
  // record here, as there was nothing to free.
  EXPECT_EQ(fixture_.Count(plugin + " free " + PluginReply(plugin, "reply")), 3);
  EXPECT_EQ(fixture_.Count(plugin + " free "), 1);  // the empty reply
  EXPECT_EQ(fixture_.Count(plugin + " call null t1"), 1);

  // The tab-close notice reaches every loaded plug-in and is not answered.
  EXPECT_EQ(Dispatch(BuildTabCloseNotice("talvora." + fixture_.product(), "t9")), "");
  EXPECT_EQ(fixture_.Count(plugin + " call __tab_status__ t9"), 3);
  // The notice has no answer, but each of the three replies the plug-in returned for it still has
  // to be freed.
  EXPECT_EQ(fixture_.Count(plugin + " free " + PluginReply(plugin, "__tab_status__")), 3);
}

TEST_F(DispatchTest, RequestsThatNeverReachAPlugin) {
  // This entry would serve any module, so a request below that loads nothing was stopped before
  // the configuration mattered.
  fixture_.SetDefault(fixture_.EntryFor(LATTIX_TEST_PLUGIN));
  const std::string echo =
      R"({"cmd": "native", "echo": true, "id": "4", "tabid": "t1", "module": "dex", "callback": "cb"})";
  EXPECT_EQ(Dispatch(echo), Response("4", kStatusTrue, BuildEchoReply(echo)));
  // The id is a number and not a string, so it counts as missing and the answer carries an empty
  // id. An echo is answered even so, unlike a command without an id.
  const std::string echo_without_id = R"({"cmd": "setcallback", "echo": true, "id": 4, "module": "_all_"})";
  EXPECT_EQ(Dispatch(echo_without_id),
            BuildResponse("", "", kStatusTrue, BuildEchoReply(echo_without_id), ""));
  // In turn: an empty id, a command in the wrong case, the id key in the wrong case, an "init"
  // member that takes the request away from an otherwise valid command, an array in place of an
  // object, and text that is not JSON.
  for (const std::string &silent : {
           std::string(R"({"cmd": "native", "id": "", "module": "dex"})"),
           std::string(R"({"cmd": "Native", "id": "1", "module": "dex"})"),
           std::string(R"({"cmd": "native", "ID": "1", "module": "dex"})"),
           std::string(R"({"init": "x", "cmd": "native", "id": "1", "module": "dex"})"),
           std::string(R"(["cmd", "native"])"),
           std::string("not json"),
       }) {
    EXPECT_EQ(Dispatch(silent), "") << silent;
  }
  // Neither the echoes nor the unanswered requests loaded the library, though most of them name a
  // module that could be loaded.
  EXPECT_EQ(fixture_.Count("lattix_test_plugin loaded"), 0);
  // "echo" as a string is no flag: the request runs.
  EXPECT_EQ(Dispatch(R"({"cmd": "native", "echo": "true", "id": "5", "tabid": "t1", "module": "dex", "callback": "cb", "exfunc": {"fname": "reply"}})"),
            Response("5", kStatusTrue, PluginReply("lattix_test_plugin", "reply")));
}

TEST_F(DispatchTest, SetCallbackWithAndWithoutTheSlot) {
  fixture_.SetDefault("list:dex,noset");
  fixture_.SetModule("dex", fixture_.EntryFor(LATTIX_TEST_PLUGIN));
  fixture_.SetModule("noset", fixture_.EntryFor(LATTIX_TEST_PLUGIN_NOSET));
  // The id is "6" in both requests, so the expected answers carry "6" as well.
  auto setcallback = [](const std::string &module) {
    return R"({"cmd": "setcallback", "id": "6", "tabid": "t1", "module": ")" + module +
           R"(", "callback": "cb", "exfunc": {"fname": "new", "args": []}})";
  };
  EXPECT_EQ(Dispatch(setcallback("dex")), Response("6", kStatusTrue, R"({"registered":"cb"})"));
  EXPECT_EQ(fixture_.Count("lattix_test_plugin setcallback 5"), 1);
  // What SetCallback returns is freed through the plug-in in the same way as a reply from Call.
  EXPECT_EQ(fixture_.Count(R"(lattix_test_plugin free {"registered":"cb"})"), 1);
  // The missing slot is no error for the page: it gets success with an empty object.
  EXPECT_EQ(Dispatch(setcallback("noset")), Response("6", kStatusTrue, "{}"));
  // The plug-in was loaded and set up all the same, so the answer did not come from skipping the
  // load.
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_noset init 5 " + std::to_string(sizeof(HostContext))), 1);
}

}  // namespace
}  // namespace lattix
