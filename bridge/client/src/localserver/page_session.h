// One accepted connection on Beast: TLS handshake, the HTTP request that opens it, the
// WebSocket upgrade on an allowed path, the checks on every page message, and the frames its
// page link hands over. Runs on the network thread, one write in flight.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "localserver/page_link.h"
#include "localserver/page_sessions.h"

namespace lattix {

// A connection that has buffered more than this many received bytes is closed.
inline constexpr std::size_t kReceiveLimit = 3'145'728;
// A request with more headers than this is closed without answer.
inline constexpr std::size_t kMaxRequestHeaders = 30;
// The most bytes that may wait to be sent to one page, the frame being written included. Replies
// are at most 1 MiB each, and a page that reads keeps this near zero; one that stops reading
// while its module streams callback messages is refused here rather than growing the service.
inline constexpr std::size_t kPageOutgoingLimit = 8 * 1024 * 1024;

class PageSession : public PageOutput, public std::enable_shared_from_this<PageSession> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  PageSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context &tls, PageSessions &sessions);
  ~PageSession() override;

  void Run();

  // PageOutput: a text frame for the page, and the refusal.
  void Deliver(std::string_view text) override;
  void Refuse() override;

  // The stop: the link sends its tab-close notice and the socket closes.
  void Shutdown();

 private:
  struct Outgoing {
    std::string text;
    bool refuse = false;  // the empty frame of a refusal, followed by the close frame
  };

  void OnHandshake(boost::beast::error_code ec);
  void OnRequest(boost::beast::error_code ec);
  void Answer426();
  void OnUpgraded(boost::beast::error_code ec);
  void ReadMessage();
  void OnMessage(boost::beast::error_code ec);
  void OnPageMessage(const std::string &text);
  void RefusePage();
  void Queue(Outgoing item);
  void WriteNext();
  void OnWrite(boost::beast::error_code ec);
  void CloseWebSocket();
  void OnClosed();
  void CloseSocket();

  boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>> ws_;
  PageSessions &sessions_;
  std::weak_ptr<void> sessions_life_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Request request_;
  boost::beast::http::response<boost::beast::http::string_body> answer_;
  boost::asio::steady_timer close_timer_;
  std::shared_ptr<PageLink> link_;
  std::deque<Outgoing> writes_;
  std::size_t queued_bytes_ = 0;  // of writes_
  bool writing_ = false;
  bool refusing_ = false;  // marked to close: later messages are ignored
  bool closed_ = false;
};

}  // namespace lattix
