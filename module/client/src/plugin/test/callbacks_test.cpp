// Callback registration, the tab-status notice, and results that the library delivers from its
// own threads, in host modes 5 (the bridge), 0 (dispatch objects) and others (text keys).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "installed_plugin.h"
#include "platform/dispatch_object.h"
#include "test_control.h"

namespace lattix::dex::testing {
namespace {

const std::string kScripted = AMDEX_APP_SCRIPTED_FILE;
// The one answer to a tab-status call, whether or not the action drops the tab.
const std::string kCloseReply =
    R"({"reply":{"status":"0", "reply":{"res":"0","cmd":"__tab_status__","sid":"","result":"OK"}}})";

// One entry of a registration's argument array. Id and name go in unescaped, so they must not hold
// quotes or backslashes.
std::string Pair(const std::string &id, const std::string &name) {
  return R"({"callbackid":")" + id + R"(","callback":")" + name + R"("})";
}

// A plug-in started with a recording host of the given mode.
class Callbacks : public ::testing::Test {
 protected:
  // The derived fixtures pass another mode here; the tests are otherwise driven the same way.
  explicit Callbacks(std::uint32_t mode = 5) : host_(mode) {}
  void SetUp() override {
    ResetControl();
    plugin_.ops().Init(host_.context());
  }

  // The reply is the same empty text whether or not anything was stored, so a test has to look at
  // ResultFunction or the host's records to learn if the registration took effect.
  void Register(const std::string &tab, const std::string &pairs, std::uintptr_t tag,
                std::uint32_t key_flag = 0) {
    EXPECT_EQ(
        plugin_.SetCallback(RegistrationRequest(tab, "new", "[" + pairs + "]"), tag, key_flag),
        kEmptyTextReply);
  }
  // The action is raw JSON, so a text action brings its own quotes; an empty string gives the
  // argument list [].
  std::optional<std::string> TabStatus(const std::string &tab, const std::string &action_json) {
    return plugin_.Call(NativeRequest(tab, "__tab_status__", "[" + action_json + "]"));
  }
  // The result function the library was given with its last call.
  AppResultFn ResultFunction() {
    // The library learns the function only through a call, so a no-op call is made first. It
    // counts in AppFuncCalls.
    plugin_.Call(NativeRequest("any", "noop", "[]"));
    return LastResultFunction();
  }

  // Declared before plugin_ so that the context given to Init outlives the plug-in.
  RecordingHost host_;
  InstalledPlugin plugin_{kScripted};
};

TEST_F(Callbacks, ResultFunctionIsGivenOnlyAfterASuccessfulRegistration) {
  EXPECT_EQ(ResultFunction(), nullptr);
  // Only the fname differs from the registration below: "old" is answered alike but registers
  // nothing.
  EXPECT_EQ(plugin_.SetCallback(RegistrationRequest("t1", "old", "[" + Pair("1", "cb") + "]"), 9),
            kEmptyTextReply);
  EXPECT_EQ(ResultFunction(), nullptr);
  Register("t1", Pair("1", "cb"), 9);
  EXPECT_NE(ResultFunction(), nullptr);
}

TEST_F(Callbacks, ResultGoesToTheSmallestCallbackIdInByteOrderWithTheStoredTag) {
  // As text, "10" sorts before "2" and "2" before "9", so "ten" comes first although 2 is the
  // smallest number.
  Register("t1", Pair("9", "nine") + "," + Pair("2", "two") + "," + Pair("10", "ten"), 41);
  Register("t1", Pair("10", "ten-renamed"), 42);  // the second tag is not kept
  AppResultFn on_result = ResultFunction();
  ASSERT_NE(on_result, nullptr);
  on_result("t1", R"({"x":1})");
  // No callback was registered for this tab, so the single record expected below must be the first
  // result.
  on_result("other-tab", "dropped");
  auto records = host_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, 41u);
  EXPECT_EQ(records[0].callback_id, "10");
  EXPECT_EQ(records[0].callback_name, "ten-renamed");
  EXPECT_EQ(records[0].reply, R"({"x":1})");
}

TEST_F(Callbacks, IncompletePairsAndOtherFnamesStoreNothing) {
  // The entries lack a name, lack an id, have an empty id, or are no objects at all. The tab still
  // becomes known, with an empty callback list.
  Register("t1", R"({"callbackid":"1"},{"callback":"cb"},{"callbackid":"","callback":"cb"},"x",5)",
           7);
  // The fname is compared with case: "New" is not "new".
  EXPECT_EQ(plugin_.SetCallback(RegistrationRequest("t2", "New", "[" + Pair("1", "cb") + "]"), 7),
            kEmptyTextReply);
  EXPECT_EQ(plugin_.SetCallback(RegistrationRequest("t3", "new", Pair("1", "cb")), 7),
            kEmptyTextReply);                // "args" is not an array
  AppResultFn on_result = ResultFunction();  // t1's registration itself succeeded
  ASSERT_NE(on_result, nullptr);
  for (const char *tab : {"t1", "t2", "t3"}) on_result(tab, "r");
  EXPECT_TRUE(host_.Records().empty());
}

TEST_F(Callbacks, NullResultTextsReadAsEmpty) {
  Register("", Pair("1", "cb"), 5);  // an empty tab id is no key: nothing registers
  EXPECT_EQ(ResultFunction(), nullptr);
  Register("t1", Pair("1", "cb"), 5);
  AppResultFn on_result = ResultFunction();
  ASSERT_NE(on_result, nullptr);
  // A null tab id reads as "", which has no callbacks, so this one is dropped; the null reply
  // after it is delivered as "".
  on_result(nullptr, "lost");
  on_result("t1", nullptr);
  auto records = host_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].reply, "");
}

TEST_F(Callbacks, CloseOrMoveDropsTheTabOtherActionsDoNot) {
  const struct {
    const char *action;
    bool drops;
  } cases[] = {{R"("close")", true},  {R"("move")", true},   {R"("open")", false},
               {R"("Close")", false}, {R"({"a":1})", false}, {"", false}};
  int index = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.action);
    // Each case gets its own tab, so one that is not dropped cannot affect the next.
    const std::string tab = "tab" + std::to_string(index++);
    Register(tab, Pair("1", "first"), 100);
    AppResultFn on_result = ResultFunction();
    // Taken after ResultFunction, whose no-op call would otherwise be counted. The tab-status
    // notice itself must not reach the library.
    const int calls_before = AppFuncCalls();
    EXPECT_EQ(TabStatus(tab, c.action), kCloseReply);
    EXPECT_EQ(AppFuncCalls(), calls_before);

    // A dropped tab forgets its callbacks: the result goes nowhere.
    on_result(tab.c_str(), "r1");
    EXPECT_EQ(host_.Records().size(), c.drops ? 0u : 1u);
    // ...and its tag: a new registration's tag is taken.
    Register(tab, Pair("1", "second"), 200);
    on_result(tab.c_str(), "r2");
    auto records = host_.Records();
    ASSERT_FALSE(records.empty());
    // A kept tab holds on to tag 100 although 200 was offered, while the callback name is
    // overwritten in either case.
    EXPECT_EQ(records.back().target, c.drops ? 200u : 100u);
    EXPECT_EQ(records.back().callback_name, "second");
    host_.ClearRecords();
  }
}

TEST_F(Callbacks, ResultFromALibraryThreadDuringACallReachesTheHost) {
  Register("t1", Pair("1", "cb"), 77);
  // The library calls back while AppFunc runs: the plug-in must hold no lock across AppFunc.
  EXPECT_EQ(
      plugin_.Call(NativeRequest("t1", "script", R"([{"result_during_call":"{\"n\":1}"}])")),
      R"({"reply":{"status":"0", "reply":{"res":"0","cmd":"script","sid":"","result":"OK"}}})");
  // Read without waiting, so the delivery has to be finished by the time Call returns.
  auto records = host_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, 77u);
  EXPECT_EQ(records[0].reply, R"({"n":1})");
  // Shows that the delivery did not run on the thread that made the call.
  EXPECT_NE(records[0].thread, std::this_thread::get_id());
}

TEST_F(Callbacks, ResultsFromAnotherThreadRaceSafelyWithRegistrationsAndCloses) {
  Register("steady", Pair("1", "cb"), 1);
  // Fetched once before the thread starts; the thread then needs nothing but this pointer.
  AppResultFn on_result = ResultFunction();
  ASSERT_NE(on_result, nullptr);
  std::atomic<bool> done{false};
  std::thread library_thread([&] {
    // The count bounds the loop and the number of records; done ends it sooner when the
    // registrations are through.
    for (int i = 0; i < 100000 && !done.load(); ++i) {
      on_result("busy", "r");
      // "steady" is never closed, so its results should keep arriving with tag 1 while "busy"
      // comes and goes.
      if (i % 64 == 0) on_result("steady", "s");
    }
  });
  for (int i = 0; i < 5000; ++i) {
    Register("busy", Pair(std::to_string(i % 7), "cb"), 2);
    TabStatus("busy", R"("close")");
  }
  done.store(true);
  // Joined before the records are read and before the fixture unloads the plug-in, whose function
  // the thread calls.
  library_thread.join();
  for (const CallbackRecord &record : host_.Records()) {
    // A route is copied under one lock, so tag and reply must belong to the same tab. How many
    // "busy" results arrive depends on timing and is not checked.
    EXPECT_TRUE((record.target == 1u && record.reply == "s") ||
                (record.target == 2u && record.reply == "r"));
  }
}

// Stands outside the fixture, whose SetUp would pass a host context to Init.
TEST(CallbacksWithoutHost, RegistrationNeedsAHostContext) {
  ResetControl();
  InstalledPlugin plugin(kScripted);
  plugin.ops().Init(nullptr);
  EXPECT_EQ(plugin.SetCallback(RegistrationRequest("t1", "new", "[" + Pair("1", "cb") + "]"), 3),
            kEmptyTextReply);
  plugin.Call(NativeRequest("t1", "noop", "[]"));
  EXPECT_EQ(AppFuncCalls(), 1);
  // The library was still called, only without a result function, since the registration above did
  // not count.
  EXPECT_EQ(LastResultFunction(), nullptr);
}

// Host mode 0: the host tag is an object asked for its dispatch interface.
class FakeObject final : public platform::UnknownObject {
 public:
  explicit FakeObject(bool has_dispatch) : has_dispatch_(has_dispatch) {}
  std::int32_t LATTIX_COM_CALL QueryInterface(const platform::InterfaceId &iid,
                                              void **object) override {
    if (iid == platform::kIidDispatch && has_dispatch_) {
      // By the COM rule a successful query hands the caller a reference, which it must release.
      AddRef();
      *object = static_cast<platform::UnknownObject *>(this);
      return platform::kResultOk;
    }
    *object = nullptr;
    return platform::kResultNoInterface;
  }
  std::uint32_t LATTIX_COM_CALL AddRef() override { return ++count; }
  // Only counts and never deletes: the objects are locals of a test, which reads the count
  // afterwards.
  std::uint32_t LATTIX_COM_CALL Release() override { return --count; }
  std::uintptr_t tag() {
    // Cast to the base first, so the number is the address of the UnknownObject part, the same
    // pointer QueryInterface gives out.
    return reinterpret_cast<std::uintptr_t>(static_cast<platform::UnknownObject *>(this));
  }

  // Starts with the test's own reference, so a count of 1 means the plug-in holds none.
  std::atomic<std::uint32_t> count{1};

 private:
  bool has_dispatch_;
};

class DispatchMode : public Callbacks {
 protected:
  DispatchMode() : Callbacks(0) {}
};

TEST_F(DispatchMode, FirstDispatchIsKeptUsedAsTargetAndReleasedOnClose) {
  // These locals die before the fixture's plug-in does, so its tables must have let go of them by
  // the end of the test; the close and Finalize below see to that.
  FakeObject first(true), second(true), no_dispatch(false);
  Register("t1", Pair("1", "cb"), no_dispatch.tag());
  EXPECT_EQ(ResultFunction(), nullptr);  // no key, so nothing was registered
  Register("t1", Pair("1", "cb"), first.tag());
  Register("t1", Pair("2", "cb2"), second.tag());
  // The test's own reference plus the one in the table.
  EXPECT_EQ(first.count.load(), 2u);
  EXPECT_EQ(second.count.load(), 1u);  // asked, then let go

  ResultFunction()("t1", "r");
  auto records = host_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, first.tag());
  EXPECT_EQ(records[0].callback_name, "cb");

  EXPECT_EQ(TabStatus("t1", R"("close")"), kCloseReply);
  // Both the table's reference and the one shared for the delivery are gone.
  EXPECT_EQ(first.count.load(), 1u);
  Register("t2", Pair("1", "cb"), first.tag());
  plugin_.ops().Finalize();  // empties the tables too
  EXPECT_EQ(first.count.load(), 1u);
}

// Any other host mode: with key flag 1 the host tag is the key text, and the target is the tab id.
class TextKeyMode : public Callbacks {
 protected:
  // Mode 7 is neither 0 nor 5, so no target table is consulted.
  TextKeyMode() : Callbacks(7) {}
};

TEST_F(TextKeyMode, HostTagTextIsTheKeyWhenTheFlagSaysSo) {
  // A named string, because the tag is the address of its characters and must stay valid during
  // the calls.
  const std::string key = "page-key";
  Register("ignored-tab", Pair("1", "cb"), reinterpret_cast<std::uintptr_t>(key.c_str()), 0);
  EXPECT_EQ(ResultFunction(), nullptr);
  Register("ignored-tab", Pair("1", "cb"), reinterpret_cast<std::uintptr_t>(key.c_str()), 1);
  AppResultFn on_result = ResultFunction();
  ASSERT_NE(on_result, nullptr);
  on_result("ignored-tab", "lost");
  on_result("page-key", "r");
  auto records = host_.Records();
  ASSERT_EQ(records.size(), 1u);
  // The recorder keeps the target as a number and not the text behind it, so nonzero is as much as
  // is checked.
  EXPECT_NE(records[0].target, 0u);
  EXPECT_EQ(records[0].reply, "r");
}

}  // namespace
}  // namespace lattix::dex::testing
