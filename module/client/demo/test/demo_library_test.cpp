// The stand-in application library through its exports, loaded as the plug-in loads it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_library_contract.h"
#include "platform/dynamic_library.h"

namespace {

struct Delivery {
  std::string tab;
  std::string result;
  // Compared with the test's own thread to show where the call came from.
  std::thread::id thread;
};

// The result function is a plain pointer without a context argument, so deliveries go through
// globals. The mutex guards the list, which the library's thread fills while the test reads it.
std::mutex g_mutex;
std::condition_variable g_delivered;
std::vector<Delivery> g_deliveries;

void OnResult(const char *tab, const char *result) {
  {
    std::lock_guard lock(g_mutex);
    // The strings are copied here, because the library's texts need not outlive the call.
    g_deliveries.push_back({tab, result, std::this_thread::get_id()});
  }
  g_delivered.notify_all();
}

// Returns what has arrived after ten seconds at the latest, even if that is fewer than count, so
// callers must check the size. The condition also covers deliveries made before the wait began.
std::vector<Delivery> WaitForDeliveries(std::size_t count) {
  std::unique_lock lock(g_mutex);
  g_delivered.wait_for(lock, std::chrono::seconds(10),
                       [&] { return g_deliveries.size() >= count; });
  return g_deliveries;
}

// args is pasted in as raw JSON and must be a complete array; tab and fname are not escaped, so
// they must not hold quotes or backslashes.
std::string Request(const std::string &tab, const std::string &fname, const std::string &args) {
  return R"({"cmd":"native","id":"1","tabid":")" + tab + R"(","exfunc":{"fname":")" + fname +
         R"(","args":)" + args + "}}";
}

class DemoLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(g_mutex);
    // Deliveries from an earlier test would otherwise count in this one.
    g_deliveries.clear();
    lattix::platform::Expected<lattix::platform::DynamicLibrary> loaded =
        lattix::platform::DynamicLibrary::Load(AMDEX_APP_FILE);
    ASSERT_TRUE(loaded) << loaded.error().what;
    library_ = std::move(*loaded);
    set_app_mode_ = library_.Function<SetAppModeFn>("SetAppMode");
    app_func_ = library_.Function<AppFuncFn>("AppFunc");
    mem_free_ = library_.Function<MemFreeFn>("MemFree");
    // A failed assertion here keeps the test body from running, so no test calls a null function.
    ASSERT_NE(set_app_mode_, nullptr);
    ASSERT_NE(app_func_, nullptr);
    ASSERT_NE(mem_free_, nullptr);
    ASSERT_NE(library_.Symbol("zwDexDebugLog"), nullptr);
  }

  struct Answer {
    int code;
    std::optional<std::string> text;
    std::int32_t value;
  };
  Answer Call(const std::string &request, AppResultFn on_result = nullptr) {
    char *text = nullptr;
    std::int32_t value = 0;
    // Braces evaluate their parts from left to right, so value is read after the call has set it;
    // parentheses would not promise that order.
    Answer answer{app_func_(request.c_str(), on_result, &text, &value), std::nullopt, value};
    if (text != nullptr) {
      // The text is copied before the block goes back to the library that allocated it.
      answer.text = text;
      mem_free_(text);
    }
    return answer;
  }

  // The function pointers below are valid only while this library stays loaded.
  lattix::platform::DynamicLibrary library_;
  SetAppModeFn set_app_mode_ = nullptr;
  AppFuncFn app_func_ = nullptr;
  MemFreeFn mem_free_ = nullptr;
};

TEST_F(DemoLibrary, StartChecksBothFilesExist) {
  // The library's own file stands for both paths, as the check needs nothing more than existing
  // files.
  const std::string self = AMDEX_APP_FILE;
  const std::string missing = self + ".missing";
  EXPECT_EQ(set_app_mode_("", "", self.c_str(), self.c_str(), 5), 0);
  EXPECT_EQ(set_app_mode_("", "", missing.c_str(), self.c_str(), 5),
            AMDEX_APP_BAD_PLUGIN_SIGNATURE);
  EXPECT_EQ(set_app_mode_("", "", self.c_str(), missing.c_str(), 5),
            AMDEX_APP_BAD_LIBRARY_SIGNATURE);
  // With both paths missing the plug-in's code comes back, since its path is tested first.
  EXPECT_EQ(set_app_mode_("", "", nullptr, nullptr, 1), AMDEX_APP_BAD_PLUGIN_SIGNATURE);
}

TEST_F(DemoLibrary, SynchronousOperations) {
  // Rows with a failing code expect no text at all, which differs from an empty one. The sizes 0
  // and 1025 lie just outside the range allowed for random.
  const struct {
    std::string fname;
    std::string args;
    int code;
    std::optional<std::string> text;
  } cases[] = {
      {"echo", R"(["a\"b\\c"])", 0, "a\"b\\c"},
      {"sha256", R"(["abc"])", 0,
       R"({"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})"},
      {"sha256", R"([""])", 0,
       R"({"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})"},
      {"echo", "[5]", 2, std::nullopt},
      {"sha256", "[]", 2, std::nullopt},
      {"random", "[0]", 2, std::nullopt},
      {"random", "[1025]", 2, std::nullopt},
      {"random", R"(["8"])", 2, std::nullopt},
      {"nosuch", "[]", 1, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fname + c.args);
    Answer answer = Call(Request("t", c.fname, c.args));
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.text, c.text);
  }
  // Unreadable JSON shares its code with bad arguments.
  EXPECT_EQ(Call("not json").code, 2);
}

TEST_F(DemoLibrary, RandomBytesAreFreshEachTime) {
  Answer first = Call(Request("t", "random", "[16]"));
  Answer second = Call(Request("t", "random", "[16]"));
  ASSERT_EQ(first.code, 0);
  ASSERT_TRUE(first.text.has_value());
  // 16 bytes make 32 hex digits, so with the 13 characters around them the text is 45 long, and
  // value reports that same length.
  EXPECT_EQ(first.text->size(), std::string(R"({"random":""})").size() + 32);
  EXPECT_EQ(first.value, static_cast<std::int32_t>(first.text->size()));
  EXPECT_NE(first.text, second.text);
}

TEST_F(DemoLibrary, AsyncResultArrivesLaterFromTheLibrarysThread) {
  // The arguments are valid, so the missing result function alone decides the code.
  EXPECT_EQ(Call(Request("tab-9", "async", R"(["hi \"you\"", 0])")).code, 3);  // no result function
  Answer started = Call(Request("tab-9", "async", R"(["hi \"you\"", 50])"), &OnResult);
  ASSERT_EQ(started.code, 0);
  ASSERT_TRUE(started.text.has_value());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(started.text->rfind(R"({"started":)", 0), 0u);

  std::vector<Delivery> deliveries = WaitForDeliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].tab, "tab-9");
  // The prefix {"started": is 11 characters and the closing brace one more, so {"started":7}
  // leaves "7".
  const std::string op = started.text->substr(11, started.text->size() - 12);
  EXPECT_EQ(deliveries[0].result, R"({"fname":"async","op":)" + op + R"(,"text":"hi \"you\""})");
  EXPECT_NE(deliveries[0].thread, std::this_thread::get_id());
  // In turn: a negative delay, one just above the limit, a delay given as a string, and a text
  // that is not a string.
  for (const char *args : {R"(["x", -1])", R"(["x", 10001])", R"(["x", "5"])", "[1]"}) {
    EXPECT_EQ(Call(Request("t", "async", args), &OnResult).code, 2) << args;
  }
}

TEST_F(DemoLibrary, PendingResultsAreBoundedAndDroppedAtUnload) {
  // Fills the queue to kMaxPendingResults. The ten-second delay keeps results from falling due,
  // and so freeing places, while the loop runs.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(Call(Request("t", "async", R"(["x", 10000])"), &OnResult).code, 0);
  }
  // A full queue refuses even a result that would be due at once.
  EXPECT_EQ(Call(Request("t", "async", R"(["x", 0])"), &OnResult).code, 4);
  // The worker is stopped and joined at unload; nothing is delivered after it.
  library_.Unload();
  std::lock_guard lock(g_mutex);
  EXPECT_TRUE(g_deliveries.empty());
}

}  // namespace
