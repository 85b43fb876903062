// What Call answers: the envelope forms, the result object tails, the escaping of text replies,
// bad input, and signature failures reported during a call.
#include <gtest/gtest.h>
#include <json-parser/json.h>

#include <memory>
#include <string>

#include "installed_plugin.h"
#include "test_control.h"

namespace lattix::dex::testing {
namespace {

const std::string kScripted = AMDEX_APP_SCRIPTED_FILE;

std::string Envelope(const std::string &inner) {
  return R"({"reply":{"status":"0", "reply":)" + inner + "}}";
}

// The string a JSON reader finds at reply.reply in an envelope of the text form.
std::optional<std::string> DecodedText(const std::string &envelope) {
  std::unique_ptr<json_value, decltype(&json_value_free)> tree(
      json_parse(envelope.data(), envelope.size()), &json_value_free);
  if (!tree) return std::nullopt;
  const json_value &text = (*tree)["reply"]["reply"];
  if (text.type != json_string) return std::nullopt;
  return std::string(text.u.string.ptr, text.u.string.length);
}

class CallReply : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetControl();
    plugin_.ops().Init(host_.context());
  }

  // A call whose library answer is scripted by the JSON object script.
  std::optional<std::string> Script(const std::string &script) {
    return plugin_.Call(NativeRequest("t1", "script", "[" + script + "]"));
  }

  RecordingHost host_{5};
  InstalledPlugin plugin_{kScripted};
};

TEST_F(CallReply, CodeWithoutTextGivesTheResultObjectWithItsTail) {
  const struct {
    const char *code;
    const char *tail;
  } cases[] = {
      {"0", R"("result":"OK")"},
      {"3", R"("err":"Func_Proc_Err")"},
      {"-7", R"("err":"UnKnow_Err")"},
      {"-200", R"("err":"AMdexApp_AppFuc_Not_Exist")"},
      {"-100", R"("err":"AMdexApp_Not_Load")"},   // although the library is loaded
      {"251658240", R"("err":"Func_Proc_Err")"},  // 0x0F000000: not a signature code
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Script(std::string(R"({"code":)") + c.code + R"(,"sid":"s-1"})"),
              Envelope(std::string(R"({"res":")") + c.code + R"(","cmd":"script","sid":"s-1",)" +
                       c.tail + "}"));
  }
}

TEST_F(CallReply, SidComesOnlyFromAFirstArgumentThatIsAnObjectWithAString) {
  const struct {
    const char *args;
    const char *sid;
  } cases[] = {
      {R"([{"sid":"abc"}, 5])", "abc"}, {R"(["abc"])", ""}, {R"([{"sid":7}])", ""},
      {R"([5, {"sid":"abc"}])", ""},    {"[]", ""},         {R"({"sid":"abc"})", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(
        plugin_.Call(NativeRequest("t1", "op", c.args)),
        Envelope(std::string(R"({"res":"0","cmd":"op","sid":")") + c.sid + R"(","result":"OK"})"));
  }
}

TEST_F(CallReply, JsonTextGoesInAsIs) {
  EXPECT_EQ(Script(R"({"text":"{\"a\":[1,2,{\"b\":null}]}"})"),
            Envelope(R"({"a":[1,2,{"b":null}]})"));
  EXPECT_EQ(Script(R"({"text":"[1, 2]"})"), Envelope("[1, 2]"));
}

TEST_F(CallReply, OtherTextIsEscapedSoAJsonReaderGetsTheLibraryTextBack) {
  const struct {
    const char *script_text;  // as written inside the script's JSON string
    std::string library_text;
    const char *reply_value;  // what the envelope carries between its quotes
  } cases[] = {
      {R"(plain)", "plain", R"(plain)"},
      {R"(C:\\dir)", "C:\\dir", R"(C:\\dir)"},
      {R"(a\"b\nc\rd\te)", "a\"b\nc\rd\te", R"(a\"b\nc\rd\te)"},
      {R"(\\n)", "\\n", R"(\\n)"},
      {R"([1,)", "[1,", R"([1,)"},
      {R"( {\"a\":1})", " {\"a\":1}", R"( {\"a\":1})"},
      // JSON holding a backslash escape stops parsing once backslashes are doubled.
      {R"({\"q\":\"x\\\"y\"})", "{\"q\":\"x\\\"y\"}", R"({\"q\":\"x\\\"y\"})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.library_text);
    std::optional<std::string> reply = Script(std::string(R"({"text":")") + c.script_text + "\"}");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, Envelope(std::string("\"") + c.reply_value + "\""));
    EXPECT_EQ(DecodedText(*reply), c.library_text);
  }
}

TEST_F(CallReply, NonEmptyTextWinsOverTheCodeEmptyTextDoesNot) {
  EXPECT_EQ(Script(R"({"code":9,"text":"{}"})"), Envelope("{}"));
  EXPECT_EQ(Script(R"({"code":9,"text":""})"),
            Envelope(R"({"res":"9","cmd":"script","sid":"","err":"Func_Proc_Err"})"));
}

TEST_F(CallReply, BadInputGetsStatusMinus100False) {
  const std::string good = NativeRequest("t1", "op", "[]");
  for (const char *request : {"not json", "{\"a\":", ""}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(plugin_.Call(request), kBadInputReply);
    EXPECT_EQ(plugin_.SetCallback(request, 1), kBadInputReply);
  }
  EXPECT_EQ(plugin_.Call(nullptr, "1", good.c_str()), kBadInputReply);
  EXPECT_EQ(plugin_.Call("o", nullptr, good.c_str()), kBadInputReply);
  EXPECT_EQ(plugin_.Call("o", "1", nullptr), kBadInputReply);
  EXPECT_EQ(plugin_.SetCallback(nullptr, "1", good.c_str(), 1, 0), kBadInputReply);
  EXPECT_EQ(plugin_.SetCallback("o", "1", nullptr, 1, 0), kBadInputReply);
  EXPECT_EQ(AppFuncCalls(), 0);
  // Origin and id are only required to be there.
  EXPECT_EQ(plugin_.Call("", "", good.c_str()),
            Envelope(R"({"res":"0","cmd":"op","sid":"","result":"OK"})"));
}

TEST_F(CallReply, FnameGoesInUnescapedWithItsBackslashesDoubled) {
  // The doubling keeps a backslash readable; a quote breaks the JSON form.
  EXPECT_EQ(plugin_.Call(NativeRequest("t1", R"(a\\b)", "[]")),
            Envelope(R"({"res":"0","cmd":"a\\b","sid":"","result":"OK"})"));
  EXPECT_EQ(plugin_.Call(NativeRequest("t1", R"(a\"b)", "[]")),
            Envelope(R"("{\"res\":\"0\",\"cmd\":\"a\"b\",\"sid\":\"\",\"result\":\"OK\"}")"));
}

TEST(CallSignature, SignatureCodeUnloadsTheLibraryForGood) {
  const struct {
    const char *code;
    const char *message;
  } cases[] = {
      {"251723776", "Signature Check Error(AMdexMain)"},  // 0x0F010000
      {"251854847", "Signature Check Error(AMdexApp)"},   // 0x0F02FFFF
      {"251854849", "Signature Check Error(AMdex)"},      // 0x0F030001
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    ResetControl();
    RecordingHost host(5);
    InstalledPlugin plugin(kScripted);
    plugin.ops().Init(host.context());
    const std::string error =
        Envelope(std::string(R"({"res":"-1","cmd":"","sid":"","err":")") + c.message + "\"}");
    // The text that comes with the code is dropped.
    EXPECT_EQ(plugin.Call(NativeRequest(
                  "t1", "script", std::string(R"([{"text":"ignored","code":)") + c.code + "}]")),
              error);
    EXPECT_EQ(LoadedCopies(), 0);
    EXPECT_EQ(plugin.Call(NativeRequest("t1", "op", "[]")), error);
    EXPECT_EQ(AppFuncCalls(), 1);
  }
}

}  // namespace
}  // namespace lattix::dex::testing
