// A real module host process (LattixService -c/talvora.mirelle) with the test plug-ins. The test
// plays the service: it creates the request and callback pipes, starts the host, writes request
// frames and reads what comes back on both pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "channel/messages.h"
#include "channel/pipe_server.h"
#include "dispatch_fixture.h"
#include "lattix/plugin.h"
#include "lattix_test/expected_value.h"
#include "lattix_test/frame_client.h"
#include "lattix_test/scoped_runtime_dir.h"
#include "platform/pipe.h"
#include "platform/process.h"

namespace lattix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DispatchFixture;
using testing::FrameClient;
using testing::ModuleFrame;

// This is an upper limit for each wait, not a pause: a reply or callback that is there sooner is
// returned at once.
constexpr auto kWait = 20s;  // generous: the host runs under the sanitizers

// The service's side of one module host.
class ModuleHost {
 public:
  // Both listeners exist before the host is spawned, so the host finds both pipes whenever it
  // connects. The frame clients come last because they need the accepted connections, which is
  // also why they are optional members.
  explicit ModuleHost(const std::string &program) {
    requests_listener_ = testing::ExpectValue(platform::PipeListener::Listen("talvora.mirelle"));
    callbacks_listener_ =
        testing::ExpectValue(platform::PipeListener::Listen("talvora.mirelle_callback"));
    EXPECT_TRUE(requests_listener_.IsListening() && callbacks_listener_.IsListening());
    process_ = testing::ExpectValue(platform::ChildProcess::Spawn({program, "-c/talvora.mirelle"}));
    requests_ = AcceptWithin(requests_listener_);
    callbacks_ = AcceptWithin(callbacks_listener_);
    EXPECT_TRUE(requests_.IsOpen() && callbacks_.IsOpen());
    request_frames_.emplace(requests_, kMaxFrameBody);
    callback_frames_.emplace(callbacks_, kMaxFrameBody);
  }

  // Ending the object is how a test stops the host. Closing the write side asks it to end, and a
  // host still running after 20 s is killed so that the test program itself cannot hang. Both
  // cases go on to the exit code check, so a host that stops with an error fails the test that
  // started it.
  ~ModuleHost() {
    // The stop message; the host ends with exit code 0 (and the sanitizers found nothing).
    requests_.CloseWrite();
    bool ended = process_.WaitFor(kWait);
    if (!ended) process_.Terminate();
    EXPECT_TRUE(ended);
    EXPECT_EQ(process_.ExitCode(), 0);
    request_frames_.reset();
    callback_frames_.reset();
  }

  // ASSERT_TRUE only leaves this method, not the test. After a failed write, Ask still waits for a
  // frame and then gives "(no reply)".
  void Send(std::uint32_t connection_id, const std::string &text) {
    ASSERT_TRUE(request_frames_->Send(connection_id, text));
  }
  std::optional<ModuleFrame> Reply() { return request_frames_->Next(kWait); }
  std::optional<ModuleFrame> Callback() { return callback_frames_->Next(kWait); }

  // Sends a request and returns the text of the next reply, which must carry the same id.
  std::string Ask(std::uint32_t connection_id, const std::string &text) {
    // Reply takes whatever frame comes next, so Ask fits only when no earlier answer is
    // outstanding. The tests use this: an answer that should not have been sent turns up here in
    // place of the expected one and fails the comparison.
    Send(connection_id, text);
    std::optional<ModuleFrame> reply = Reply();
    if (!reply) return "(no reply)";
    EXPECT_EQ(reply->connection_id, connection_id);
    return reply->text;
  }

 private:
  platform::PipeConnection AcceptWithin(platform::PipeListener &listener) {
    // Accept has no time limit of its own, so it runs on another thread while this one waits for
    // at most kWait. The interrupt on timeout is needed because accepted.get() would otherwise
    // wait for Accept without end.
    auto accepted = std::async(std::launch::async, [&] { return listener.Accept(); });
    if (accepted.wait_for(kWait) != std::future_status::ready) listener.Interrupt();
    return testing::ExpectValue(accepted.get());
  }

  platform::PipeListener requests_listener_;
  platform::PipeListener callbacks_listener_;
  platform::ChildProcess process_;
  platform::PipeConnection requests_;
  platform::PipeConnection callbacks_;
  std::optional<FrameClient> request_frames_;
  std::optional<FrameClient> callback_frames_;
};

// The values go into the JSON without escaping, so they must hold no quotes or backslashes. Tab
// "t1" and callback "cb" are fixed, and Response expects the same two by default. An empty id
// makes a command that gets no answer.
std::string Native(const std::string &module, const std::string &fname, const std::string &id = "1") {
  return R"({"cmd": "native", "id": ")" + id + R"(", "tabid": "t1", "module": ")" + module +
         R"(", "origin": "https://a.example", "callback": "cb", "exfunc": {"fname": ")" + fname +
         R"(", "args": []}})";
}

// The id is fixed at "2", so the expected answer has to name "2" instead of Response's default
// "1".
std::string SetCallback(const std::string &module, const std::string &callback) {
  return R"({"cmd": "setcallback", "id": "2", "tabid": "t1", "module": ")" + module +
         R"(", "origin": "https://a.example", "callback": ")" + callback +
         R"(", "exfunc": {"fname": "new", "args": []}})";
}

std::string Echo(const std::string &id) {
  return R"({"cmd": "native", "echo": true, "id": ")" + id + R"(", "tabid": "t1", "module": "dex"})";
}

// The echo reply is built from the whole request text, so each id gives a different answer and a
// mixed-up order is noticed. The callback is empty because Echo sends none.
std::string EchoAnswer(const std::string &id) {
  return BuildResponse(id, "t1", kStatusTrue, BuildEchoReply(Echo(id)), "");
}

std::string Response(std::string_view status, const std::string &reply, const std::string &id = "1",
                     const std::string &callback = "cb") {
  return BuildResponse(id, "t1", status, reply, callback);
}

// The name is the one the plug-in library records for itself, not the module name from the
// request: a request for "dex" is answered with "lattix_test_plugin reply" as the inner reply.
std::string PluginReply(const std::string &plugin, const std::string &fname) {
  return R"({"reply":{"status":"0", "reply":")" + plugin + " " + fname + R"("}})";
}

class DispatchE2eTest : public ::testing::Test {
 protected:
  // The configuration is complete before a test starts its host. "absent" is in the list but gets
  // no value of its own, which is a different case from a module the list does not name at all.
  void SetUp() override {
    fixture_.SetDefault("list:dex,noset,noexport,initfail,absent,tampered");
    fixture_.SetModule("dex", fixture_.EntryFor(LATTIX_TEST_PLUGIN));
    fixture_.SetModule("noset", fixture_.EntryFor(LATTIX_TEST_PLUGIN_NOSET));
    fixture_.SetModule("noexport", fixture_.EntryFor(LATTIX_TEST_PLUGIN_NOEXPORT));
    fixture_.SetModule("initfail", fixture_.EntryFor(LATTIX_TEST_PLUGIN_INITFAIL));
    std::string other = fixture_.EntryFor(LATTIX_TEST_PLUGIN_NOSET);
    // An entry is "PATH|DIGEST". The part from the bar onwards is taken from the other plug-in's
    // entry, which pairs this path with a well-formed digest of the wrong file.
    fixture_.SetModule("tampered", LATTIX_TEST_PLUGIN + other.substr(other.find('|')));
  }
  testing::ScopedRuntimeDir runtime_dir_;
  DispatchFixture fixture_;
};

TEST_F(DispatchE2eTest, StatusesInitOnceAndFreeOfEveryReturnedReply) {
  const std::string dex = "lattix_test_plugin";
  {
    // The inner block ends the host before the record file is counted, so the counts below cover
    // its whole life, shutdown included.
    ModuleHost host(LATTIX_SERVICE_FILE);
    // The same request is sent twice so that the counts below can tell one Init from two calls and
    // two frees.
    EXPECT_EQ(host.Ask(3, Native("dex", "reply")), Response(kStatusTrue, PluginReply(dex, "reply")));
    EXPECT_EQ(host.Ask(3, Native("dex", "reply")), Response(kStatusTrue, PluginReply(dex, "reply")));
    // An empty reply and no reply at all are different: the first counts as success with "{}", the
    // second gives the false status.
    EXPECT_EQ(host.Ask(3, Native("dex", "empty")), Response(kStatusTrue, "{}"));
    EXPECT_EQ(host.Ask(3, Native("dex", "null")), Response(kStatusFalse, "{}"));
    // A module that is listed but has no valid entry is blocked by the client's configuration. One
    // that is not listed, or whose library cannot be set up, gets the plain false status.
    EXPECT_EQ(host.Ask(3, Native("absent", "reply")), Response(kStatusBlockClient, "{}"));
    EXPECT_EQ(host.Ask(3, Native("tampered", "reply")), Response(kStatusBlockClient, "{}"));
    EXPECT_EQ(host.Ask(3, Native("unlisted", "reply")), Response(kStatusFalse, "{}"));
    EXPECT_EQ(host.Ask(3, Native("noexport", "reply")), Response(kStatusFalse, "{}"));
    EXPECT_EQ(host.Ask(3, Native("initfail", "reply")), Response(kStatusFalse, "{}"));
    // A plug-in without the SetCallback slot still gets a success answer. This request also loads
    // "noset", which is why the tab-close notice below reaches that plug-in too.
    EXPECT_EQ(host.Ask(4, SetCallback("noset", "cb")), Response(kStatusTrue, "{}", "2"));
    // A command without id is not answered: the next answer is the echo's.
    host.Send(3, Native("dex", "reply", ""));
    EXPECT_EQ(host.Ask(3, Echo("e1")), EchoAnswer("e1"));

    // The tab-close notice reaches Call of every loaded plug-in; nothing is written back.
    host.Send(6, BuildTabCloseNotice("talvora.mirelle", "t6"));
    // The notice went out on connection 6. An answer to it would be read here first and would
    // differ in both connection id and text.
    EXPECT_EQ(host.Ask(3, Echo("e2")), EchoAnswer("e2"));
  }
  // The recorded line ends with the size of HostContext, so the count also fails if the plug-in
  // records another size.
  const std::string init = " init 5 " + std::to_string(sizeof(HostContext));
  EXPECT_EQ(fixture_.Count(dex + init), 1);
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_noset" + init), 1);
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_initfail unloaded"), 1);
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_noexport unloaded"), 1);
  EXPECT_EQ(fixture_.Count(dex + " call reply t1"), 2);  // the one without id never arrived
  // Free for both replies, for the empty one, and not for the call that returned nothing.
  EXPECT_EQ(fixture_.Count(dex + " free " + PluginReply(dex, "reply")), 2);
  // Count compares whole lines, so this matches only the record of the empty reply and not the
  // longer "free" lines that begin the same way.
  EXPECT_EQ(fixture_.Count(dex + " free "), 1);
  EXPECT_EQ(fixture_.Count(dex + " call __tab_status__ t6"), 1);
  EXPECT_EQ(fixture_.Count("lattix_test_plugin_noset call __tab_status__ t6"), 1);
  // The reply to the tab-close notice goes to no page but must still be given back to the
  // plug-in's Free.
  EXPECT_EQ(fixture_.Count(dex + " free " + PluginReply(dex, "__tab_status__")), 1);
}

// Connection 7 registers the callback and connection 9 makes the calls. Callbacks must carry 7,
// the id given at registration, whoever causes them.
TEST_F(DispatchE2eTest, CallbacksFromPluginThreadsArriveWholeWithTheirConnectionId) {
  ModuleHost host(LATTIX_SERVICE_FILE);
  EXPECT_EQ(host.Ask(7, SetCallback("dex", "cb7")), Response(kStatusTrue, R"({"registered":"cb7"})", "2", "cb7"));
  // The host is still running here. The record can be read because the answer to setcallback has
  // already arrived.
  EXPECT_EQ(fixture_.Count("lattix_test_plugin setcallback 7"), 1);

  // Sent from inside the call, on the host's own thread.
  EXPECT_EQ(host.Ask(9, Native("dex", "callback_now")),
            Response(kStatusTrue, PluginReply("lattix_test_plugin", "callback_now")));
  // Replies and callbacks travel on separate pipes, so reading the reply first says nothing about
  // which of the two was sent first.
  std::optional<ModuleFrame> now = host.Callback();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->connection_id, 7u);
  EXPECT_EQ(now->text, BuildCallbackMessage("cb7", R"({"now":true})"));

  // A burst from the plug-in's own thread while requests go on.
  host.Send(9, Native("dex", "callbacks"));
  constexpr int kEchoes = 50;
  // All 50 echoes are sent before any answer is read. The 51 replies must then come in request
  // order: the one for "callbacks" first, then echoes 0 to 49.
  for (int i = 0; i < kEchoes; ++i) host.Send(9, Echo(std::to_string(i)));
  std::optional<ModuleFrame> first = host.Reply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, Response(kStatusTrue, PluginReply("lattix_test_plugin", "callbacks")));
  for (int i = 0; i < kEchoes; ++i) {
    std::optional<ModuleFrame> reply = host.Reply();
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->connection_id, 9u);
    EXPECT_EQ(reply->text, EchoAnswer(std::to_string(i)));
  }
  // The padding makes each message longer than 1500 bytes, so 200 of them come to more than
  // 300,000. The callback pipe is left unread until all replies are in, so requests have to go on
  // in the meantime. Comparing the full text with seq 0 to 199 shows a torn, lost or reordered
  // message.
  const std::string padding(1500, 'p');
  for (int i = 0; i < 200; ++i) {
    std::optional<ModuleFrame> callback = host.Callback();
    ASSERT_TRUE(callback) << i;
    EXPECT_EQ(callback->connection_id, 7u);
    EXPECT_EQ(callback->text, BuildCallbackMessage("cb7", "{\"seq\":" + std::to_string(i) +
                                                              ", \"pad\":\"" + padding + "\"}"));
  }
}

TEST_F(DispatchE2eTest, ProgramFileCheckBlocksLoadsWithBlockEx) {
  // The host runs from a copy because the reference is looked up beside the program file, and the
  // test has to change it without touching the built program.
  const std::string program = fixture_.CopyProgram(LATTIX_SERVICE_FILE, false);
  ModuleHost host(program);
  // No reference beside the program.
  EXPECT_EQ(host.Ask(3, Native("dex", "reply")), Response(kStatusBlockEx, "{}"));
  // An echo needs no plug-in, so the host still answers it while loads are blocked.
  EXPECT_EQ(host.Ask(3, Echo("e1")), EchoAnswer("e1"));
  // A reference that does not match the program file.
  std::ofstream(program + ".sig") << std::string(64, 'a') << "  LattixService\n";
  EXPECT_EQ(host.Ask(3, Native("dex", "reply")), Response(kStatusBlockEx, "{}"));
  // Both refusals came before the library was opened, not after loading it and unloading it again.
  EXPECT_EQ(fixture_.Count("lattix_test_plugin loaded"), 0);
  // The right reference lets loads through; a plug-in already loaded keeps working after.
  DispatchFixture::WriteReference(program);
  // The same host process now accepts the load, so a refusal is not remembered and the reference
  // is read again for the next load.
  EXPECT_EQ(host.Ask(3, Native("dex", "reply")),
            Response(kStatusTrue, PluginReply("lattix_test_plugin", "reply")));
  std::ofstream(program + ".sig", std::ios::trunc) << "not a digest\n";
  // The false status is the plug-in's own answer to "null", which proves the call reached it.
  // "noset" was not loaded before, so it has to pass the check and is blocked.
  EXPECT_EQ(host.Ask(3, Native("dex", "null")), Response(kStatusFalse, "{}"));
  EXPECT_EQ(host.Ask(3, Native("noset", "reply")), Response(kStatusBlockEx, "{}"));
}

TEST_F(DispatchE2eTest, VersionAnswerOfTheRealProgram) {
  // This replaces the entry from SetUp. The text after the bar is no digest, so the entry could
  // not pass for a load, yet the version is still reported.
  fixture_.SetModule("dex", (fs::path(LATTIX_VERSION_FIXTURES) / "version_with_translation.dll").string() +
                                "|not checked for versions");
  ModuleHost host(LATTIX_SERVICE_FILE);
  // The request has "init" instead of "cmd" and names its modules in "m". The expected text starts
  // as a std::string because two string literals cannot be joined with +.
  EXPECT_EQ(host.Ask(3, R"({"init": "get_versions", "id": "7", "tabid": "t1", "m": "dex"})"),
            std::string(R"({"get_versions": true, "id": "7", "tabid": "t1", "daemon":")") +
                LATTIX_PROJECT_VERSION + R"(","ex":"","m":[{"name":"dex","version":"2.2.0.3192"}]})");
}

}  // namespace
}  // namespace lattix
