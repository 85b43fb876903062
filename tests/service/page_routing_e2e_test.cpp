// A page's view of the service: the HTTP phase, the path, message and origin checks with their
// refusals, tab-id filtering, callbacks, the tab-close notice, and the module hosts behind the
// pages (restart after a kill, ending through the manager pipe).
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>
#include <thread>
#include <vector>

#include "channel/messages.h"
#include "channel/pipe_server.h"
#include "platform/pipe.h"
#include "service_fixture.h"

namespace lattix::test {
namespace {

using namespace std::chrono_literals;

// A refusal: one empty text frame, then a close frame without payload, then the end.
void ExpectRefused(PageClient &page, const std::string &what) {
  std::vector<std::string> received;
  ASSERT_TRUE(page.WaitClosed(kReplyLimit, &received)) << what << ": still open";
  EXPECT_EQ(received, std::vector<std::string>{""}) << what;
  EXPECT_TRUE(page.close_frame_was_empty()) << what;
}

std::string EchoResponse(const Request &request) {
  return BuildResponse(request.id, request.tabid, kStatusTrue, BuildEchoReply(request.Text()), request.callback);
}

class PageRouting : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_TRUE(StartService());
  }
};

std::string Handshake(const std::vector<std::string> &headers) {
  std::string text = "GET /talvora/mirelle/Call HTTP/1.1\r\n";
  for (const std::string &header : headers) text += header + "\r\n";
  return text + "\r\n";
}

TEST_F(PageRouting, HttpPhase) {
  const std::string host = "Host: 127.0.0.1";
  const std::string upgrade = "Upgrade: websocket";
  const std::string connection = "Connection: Upgrade";
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";
  const std::string version = "Sec-WebSocket-Version: 13";
  std::vector<std::string> thirty{host, upgrade, connection, key, version};
  for (int i = 0; thirty.size() < 30; ++i) thirty.push_back("X-Filler-" + std::to_string(i) + ": 1");
  std::vector<std::string> thirty_one = thirty;
  thirty_one.push_back("X-One-Too-Many: 1");

  struct Case {
    std::string name;
    std::string request;
    std::string answer_begins;  // empty: closed without any answer
  };
  const Case cases[] = {
      {"plain GET", Handshake({host}), ""},
      {"no Upgrade", Handshake({host, connection, key, version}), ""},
      {"no Connection", Handshake({host, upgrade, key, version}), ""},
      {"Upgrade with any value", Handshake({host, "uPgRaDe: anything", connection, version}), "HTTP/1.1 426"},
      {"31 headers", Handshake(thirty_one), ""},
  };
  for (const Case &c : cases) {
    const RawExchange exchange = RawTlsExchange(port(), c.request, Certificate(), 0);
    ASSERT_TRUE(exchange.handshake_ok) << c.name;
    EXPECT_TRUE(exchange.closed) << c.name;
    if (c.answer_begins.empty()) {
      EXPECT_EQ(exchange.received, "") << c.name;
    } else {
      EXPECT_TRUE(exchange.received.starts_with(c.answer_begins)) << c.name << ": " << exchange.received;
      EXPECT_TRUE(exchange.received.ends_with("\r\n\r\nWS upgrade expected\n")) << c.name;
    }
  }
  // Thirty headers are still read: the upgrade goes through.
  const RawExchange upgraded = RawTlsExchange(port(), Handshake(thirty), Certificate(), 0, 1000ms);
  EXPECT_TRUE(upgraded.received.starts_with("HTTP/1.1 101")) << upgraded.received;
}

TEST_F(PageRouting, PathsAreCheckedAfterTheUpgrade) {
  struct Case {
    std::string path;
    bool served;
  };
  const Case cases[] = {
      {"/talvora/mirelle/Call/", true},       {"/norvane/quorbit/Call", true},
      {"/talvora/mirelle/Call//", false},     {"/Talvora/mirelle/Call", false},
      {"/talvora/mirelle/Call?x=1", true},    {"/elsewhere", false},
  };
  Request echo;
  echo.echo = true;
  for (const Case &c : cases) {
    auto page = Open(c.path);
    ASSERT_TRUE(page);
    if (c.served) {
      EXPECT_EQ(Ask(*page, echo.Text()), EchoResponse(echo)) << c.path;
    } else {
      ExpectRefused(*page, c.path);  // unprompted, right after the upgrade
    }
  }
  // "/" is upgraded and left alone until its first message, which is refused.
  auto root = Open("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Receive(500ms), std::nullopt);
  EXPECT_FALSE(root->closed());
  ASSERT_TRUE(root->Send(echo.Text()));
  ExpectRefused(*root, "/");
}

TEST_F(PageRouting, MessagesFailingACheckAreRefused) {
  const auto with = [](auto change) {
    Request request;
    change(request);
    return request.Text();
  };
  const std::pair<std::string, std::string> cases[] = {
      {"not JSON", "{\"cmd\": \"native\""},
      {"cmd echo", with([](Request &r) { r.cmd = "echo"; })},
      {"empty id", with([](Request &r) { r.id = ""; })},
      {"empty tabid", with([](Request &r) { r.tabid = ""; })},
      {"empty module", with([](Request &r) { r.module = ""; })},
      {"numeric id", R"({"cmd": "native", "id": 7, "tabid": "t1", "module": "dex", "origin": "https://shop.example"})"},
      {"versions without m", R"({"init": "get_versions", "id": "1", "tabid": "t1", "origin": "https://shop.example"})"},
  };
  for (const auto &[name, text] : cases) {
    auto page = Open();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->Send(text));
    ExpectRefused(*page, name);
  }
  // An empty message is ignored; the connection goes on.
  auto page = Open();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->Send(""));
  Request echo;
  echo.echo = true;
  EXPECT_EQ(Ask(*page, echo.Text()), EchoResponse(echo));
  const std::string versions =
      R"({"init": "get_versions", "id": "9", "tabid": "t1", "m": "dex", "origin": "https://shop.example"})";
  const auto answer = Ask(*page, versions);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with(R"({"get_versions": true, "id": "9", "tabid": "t1", "daemon":")")) << *answer;
}

TEST_F(PageRouting, OriginTable) {
  struct Case {
    std::optional<std::string> header;
    std::string request;
    bool passes;
  };
  const Case cases[] = {
      {"https://shop.example:8443", "https://shop.example", true},
      {"https://shop.example", "https://shop.example:9443", true},
      {"http://127.0.0.1:8000", "http://127.0.0.1:9000", true},
      {"https://shop.example", "https://Shop.example", false},
      {"https://shop.example", "http://shop.example", false},
      {std::nullopt, "https://shop.example", false},
  };
  for (const Case &c : cases) {
    auto page = Open("/talvora/mirelle/Call", c.header);
    ASSERT_TRUE(page);
    Request echo;
    echo.echo = true;
    echo.origin = c.request;
    ASSERT_TRUE(page->Send(echo.Text()));
    const std::string what = c.header.value_or("(none)") + " vs " + c.request;
    if (c.passes) {
      EXPECT_EQ(page->Receive(), EchoResponse(echo)) << what;
    } else {
      ExpectRefused(*page, what);
    }
  }
  EXPECT_NE(Output().find("Origin header not found\n"), std::string::npos);
}

TEST_F(PageRouting, RepliesFollowTheFirstTabId) {
  auto page = Open();
  ASSERT_TRUE(page);
  Request first;
  first.echo = true;
  EXPECT_EQ(Ask(*page, first.Text()), EchoResponse(first));

  // Forwarded (the plug-in sees it) but its reply names the second tab: dropped.
  Request second;
  second.id = "2";
  second.tabid = "t2";
  ASSERT_TRUE(page->Send(second.Text()));
  // Also for the second tab, but the reply is not JSON (the id's quote goes in unescaped):
  // delivered unchanged.
  Request broken;
  broken.echo = true;
  broken.id = "3\\\"x";
  broken.tabid = "t2";
  ASSERT_TRUE(page->Send(broken.Text()));
  // The host writes the id as it reads it: 3"x.
  const std::string broken_reply = BuildResponse("3\"x", "t2", kStatusTrue, BuildEchoReply(broken.Text()), "cb1");
  EXPECT_EQ(page->Receive(), broken_reply);
  EXPECT_TRUE(PluginLogHas("call hello t2"));

  // A callback message (its tabid is empty) passes; so does the reply for the first tab.
  Request registration;
  registration.cmd = "setcallback";
  registration.id = "4";
  registration.callback = "onResult";
  const auto registered = Ask(*page, registration.Text());
  ASSERT_TRUE(registered);
  EXPECT_NE(registered->find(R"("id": "4", "tabid":"t1")"), std::string::npos) << *registered;
  Request trigger;
  trigger.id = "5";
  trigger.fname = "callback_now";
  ASSERT_TRUE(page->Send(trigger.Text()));
  std::vector<std::string> arrived;
  for (int i = 0; i < 2; ++i) {
    if (auto text = page->Receive()) arrived.push_back(*text);
  }
  const std::string callback = BuildCallbackMessage("onResult", R"({"now":true})");
  EXPECT_NE(std::find(arrived.begin(), arrived.end(), callback), arrived.end());
  EXPECT_EQ(std::count_if(arrived.begin(), arrived.end(),
                          [](const std::string &t) { return t.find(R"("id": "5", "tabid":"t1")") != std::string::npos; }),
            1);
}

TEST_F(PageRouting, TabCloseNoticeReachesThePlugin) {
  auto first = Open();
  ASSERT_TRUE(first);
  Request request;
  request.tabid = "tab-A";
  ASSERT_TRUE(Ask(*first, request.Text()));  // the plug-in is loaded now

  // A page that forwarded nothing: its notice carries an empty tab id.
  auto quiet = Open();
  ASSERT_TRUE(quiet);
  std::this_thread::sleep_for(500ms);  // its link has registered with the module host
  quiet->Close();
  EXPECT_TRUE(WaitUntil([&] { return PluginLogHas("call __tab_status__ "); }, kReplyLimit));

  first->Close();
  EXPECT_TRUE(WaitUntil([&] { return PluginLogHas("call __tab_status__ tab-A"); }, kReplyLimit));
}

TEST_F(PageRouting, KilledHostIsRestartedByTheNextRequest) {
  auto page = Open();
  ASSERT_TRUE(page);
  const std::string first = HostPid(*page);
  ASSERT_FALSE(first.empty());
  SendSignal(first, "KILL");
  ASSERT_TRUE(WaitUntil([&] { return ProcessDied(first); }, 10000ms));
  const std::string second = HostPid(*page);
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
}

TEST_F(PageRouting, EndModuleEndsOneHost) {
  auto mirelle = Open();
  auto quorbit = Open("/norvane/quorbit/Call");
  ASSERT_TRUE(mirelle && quorbit);
  const std::string host = HostPid(*mirelle);
  const std::string other = HostPid(*quorbit);
  ASSERT_FALSE(host.empty());

  // Frames the manager pipe ignores: not "-e/", too short, or too long.
  for (const std::string &body : {std::string("-x/talvora.mirelle"), std::string("-e/"),
                                  "-e/talvora.mirelle " + std::string(260, 'x')}) {
    // A client that connects just as the pipe takes its previous client can be reset before
    // its write; it tries again.
    bool written = false;
    for (int attempt = 0; attempt < 5 && !written; ++attempt) {
      auto manager = platform::PipeConnection::Connect("manager", 2000ms);
      written = manager && manager->WriteFrame(body);
    }
    ASSERT_TRUE(written);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(ProcessExists(host));

  // Two calls of a second each keep the host busy before it reads its stop message.
  auto busy = Open();
  ASSERT_TRUE(busy);
  Request slow;
  slow.fname = "sleep";
  ASSERT_TRUE(busy->Send(slow.Text()));
  ASSERT_TRUE(busy->Send(slow.Text()));
  std::this_thread::sleep_for(200ms);

  // The end-module client; a further word after the key does not matter.
  auto client = StartCopy({"-e/talvora.mirelle and more"}, "client.out");
  ASSERT_TRUE(client.WaitFor(10000ms));
  EXPECT_EQ(client.ExitCode(), 0);
  std::this_thread::sleep_for(300ms);  // the client has written; the service acts on it

  // Asked while the host is still ending: the request waits for it, and a new host answers
  // only once the old one has gone (never two hosts of a key at once).
  const std::string restarted = HostPid(*mirelle);
  EXPECT_FALSE(restarted.empty());
  EXPECT_NE(restarted, host);
  EXPECT_FALSE(ProcessExists(host));
  EXPECT_TRUE(ProcessExists(other));
}

TEST_F(PageRouting, OverTheReceiveLimitClosesTheConnection) {
  auto page = Open();
  ASSERT_TRUE(page);
  // Large messages pass as long as they stay within the limit.
  Request large;
  large.echo = true;
  large.fname = std::string(400'000, 'a');
  EXPECT_EQ(Ask(*page, large.Text()), EchoResponse(large));

  ASSERT_TRUE(page->Send(std::string(3'145'729, 'x')));
  std::vector<std::string> received;
  EXPECT_TRUE(page->WaitClosed(kReplyLimit, &received));
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace lattix::test
