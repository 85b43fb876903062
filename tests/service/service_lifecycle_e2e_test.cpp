// The service as a program: one instance, its ports, TLS versions, module hosts that cannot
// start or never connect, and the stop sequence on SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <fstream>
#include <list>
#include <thread>

#include "service_fixture.h"

namespace lattix::test {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Other programs holding ports of the service's range.
class TakenPorts {
 public:
  TakenPorts(std::uint16_t first, int count) {
    for (int i = 0; i < count; ++i) {
      acceptors_.emplace_back(io_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"),
                                                 static_cast<std::uint16_t>(first + i)));
    }
  }

 private:
  net::io_context io_;
  std::list<tcp::acceptor> acceptors_;
};

using ServiceLifecycle = ServiceTest;

Request Echo() {
  Request request;
  request.echo = true;
  return request;
}

TEST_F(ServiceLifecycle, SecondInstanceExitsAtOnce) {
  ASSERT_TRUE(StartService());
  auto second = StartCopy({}, "second.out");
  ASSERT_TRUE(second.WaitFor(10000ms));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(OutputOf("second.out"), "");  // it left before trying any port
  auto page = Open();
  ASSERT_TRUE(page);
  EXPECT_TRUE(Ask(*page, Echo().Text()));
}

TEST_F(ServiceLifecycle, TakenPortsAreSkipped) {
  TakenPorts taken(34581, 2);
  ASSERT_TRUE(StartService());
  EXPECT_EQ(port(), 34583);
  auto page = Open();
  ASSERT_TRUE(page);
  EXPECT_TRUE(Ask(*page, Echo().Text()));
}

TEST_F(ServiceLifecycle, AllPortsTakenEndsTheService) {
  TakenPorts taken(34581, 10);
  auto service = StartCopy({}, "service.out");
  ASSERT_TRUE(service.WaitFor(10000ms));
  EXPECT_EQ(service.ExitCode(), 0);
  EXPECT_NE(Output().find("No port of 34581 to 34590 can be opened"), std::string::npos) << Output();
}

TEST_F(ServiceLifecycle, OnlyTls12And13AreServed) {
  ASSERT_TRUE(StartService());
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const RawExchange plain = RawTcpExchange(port(), request);
  EXPECT_TRUE(plain.closed);
  EXPECT_EQ(plain.received.find("HTTP/"), std::string::npos);

  struct Case {
    int max_version;
    const char *tls12_ciphers;  // all the client offers below TLS 1.3; "" = its defaults
    bool served;
  };
  for (const Case c : {Case{TLS1_1_VERSION, "", false}, Case{TLS1_VERSION, "", false},
                       Case{TLS1_2_VERSION, "", true}, Case{TLS1_3_VERSION, "", true},
                       // TLS 1.2 only with forward secrecy and authenticated encryption
                       Case{TLS1_2_VERSION, "AES128-GCM-SHA256:AES256-SHA256", false},
                       Case{TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384", false},
                       Case{TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", true}}) {
    const RawExchange tls = RawTlsExchange(port(), request, Certificate(), c.max_version,
                                           std::chrono::milliseconds(5000), c.tls12_ciphers);
    EXPECT_EQ(tls.handshake_ok, c.served) << std::hex << c.max_version << " " << c.tls12_ciphers;
  }
  // The service still serves pages afterwards.
  auto page = Open();
  ASSERT_TRUE(page);
  EXPECT_TRUE(Ask(*page, Echo().Text()));
}

TEST_F(ServiceLifecycle, HostThatCannotStartRefusesThePage) {
  // The module host is started by the program's own name; no such program exists.
  ASSERT_TRUE(StartService("lattix-no-such-program"));
  auto page = Open();
  ASSERT_TRUE(page);
  std::vector<std::string> received;
  ASSERT_TRUE(page->WaitClosed(kReplyLimit, &received));
  EXPECT_EQ(received, std::vector<std::string>{""});
  EXPECT_TRUE(page->close_frame_was_empty());
}

TEST_F(ServiceLifecycle, HostThatNeverConnectsIsEndedAndTheRequestDropped) {
  // Started as the module host, this program only notes its process id and waits.
  const std::string fake = (dir() / "fake-host").string();
  const std::string pid_file = (dir() / "fake-host.pid").string();
  std::ofstream(fake) << "#!/bin/sh\necho $$ >> '" << pid_file << "'\nexec sleep 600\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ASSERT_TRUE(StartService(fake));
  auto page = Open();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->Send(Echo().Text()));
  std::string pid;
  ASSERT_TRUE(WaitUntil([&] { return std::getline(std::ifstream(pid_file) >> std::ws, pid) && !pid.empty(); }, 10000ms));
  // Ten seconds to connect, then the host is ended: the request goes nowhere.
  EXPECT_TRUE(WaitUntil([&] { return !ProcessExists(pid); }, 25000ms));
  EXPECT_EQ(page->Receive(500ms), std::nullopt);
  EXPECT_FALSE(page->closed());
}

TEST_F(ServiceLifecycle, StopOnSigtermWithPagesAndRequestsInFlight) {
  ASSERT_TRUE(StartService());
  struct Page {
    std::string path;
    std::string tabid;
    std::unique_ptr<PageClient> client;
    std::string host;
  };
  std::vector<Page> pages(3);
  pages[0].path = pages[1].path = "/talvora/mirelle/Call";
  pages[2].path = "/norvane/quorbit/Call";
  pages[0].tabid = "tab-A";
  pages[1].tabid = "tab-B";
  pages[2].tabid = "tab-C";
  for (Page &page : pages) {
    page.client = Open(page.path);
    ASSERT_TRUE(page.client);
    Request ask;
    ask.fname = "pid";
    ask.tabid = page.tabid;
    const auto reply = Ask(*page.client, ask.Text());
    ASSERT_TRUE(reply);
    const std::size_t at = reply->find(R"({"pid":")");
    ASSERT_NE(at, std::string::npos) << *reply;
    page.host = reply->substr(at + 8, reply->find('"', at + 8) - at - 8);
  }
  // Requests in flight: each host is busy with one, a second one waits in its pipe.
  for (Page &page : pages) {
    Request slow;
    slow.fname = "sleep";
    slow.tabid = page.tabid;
    ASSERT_TRUE(page.client->Send(slow.Text()));
  }
  std::this_thread::sleep_for(300ms);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(StopService(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);

  // Every page's tab-close notice reached its host before the host was stopped.
  for (const Page &page : pages) {
    EXPECT_TRUE(PluginLogHas("call __tab_status__ " + page.tabid)) << page.tabid;
    EXPECT_FALSE(ProcessExists(page.host)) << page.host;
    EXPECT_TRUE(page.client->WaitClosed(5000ms));
  }
  EXPECT_FALSE(PortAnswers(port()));
  EXPECT_FALSE(std::filesystem::exists(dir() / "run" / "lattix_manager"));
}

}  // namespace
}  // namespace lattix::test
