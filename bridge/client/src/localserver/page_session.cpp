#include "localserver/page_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <iostream>
#include <iterator>

#include "channel/json.h"
#include "localserver/page_checks.h"

namespace lattix {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// After the close frame of a refusal, how long the page gets to answer it before the socket
// is closed regardless.
constexpr std::chrono::seconds kRefuseCloseGrace{2};
// A read buffer that grew for a large message goes back to the system once it is done.
constexpr std::size_t kKeptReadCapacity = 64 * 1024;

bool HasHeader(const PageSession::Request &request, beast::string_view name) {
  return request.find(name) != request.end();
}

// The first Origin header, unchanged; empty (with the diagnostic line) when there is none.
std::string GetOriginHeader(const PageSession::Request &request) {
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) {
    std::cout << "Origin header not found" << std::endl;
    return {};
  }
  return std::string(origin->value());
}

std::string PathOf(beast::string_view target) {
  const std::size_t query = target.find('?');
  return std::string(query == beast::string_view::npos ? target : target.substr(0, query));
}

}  // namespace

PageSession::PageSession(net::ip::tcp::socket socket, net::ssl::context &tls, PageSessions &sessions)
    : ws_(std::move(socket), tls),
      sessions_(sessions),
      sessions_life_(sessions.LifeToken()),
      close_timer_(ws_.get_executor()) {}

PageSession::~PageSession() {
  // Destroyed with the loop after the endpoint has gone: nothing left to tell.
  if (sessions_life_.expired()) return;
  // Ended without OnClosed (an operation that failed by throwing): the link still closes.
  sessions_.Closed(this);
  if (link_) {
    link_->Close();
    sessions_.ids().Release(link_->connection_id());
  }
}

void PageSession::Run() {
  if (!sessions_.Opened(shared_from_this())) return CloseSocket();
  ws_.next_layer().async_handshake(net::ssl::stream_base::server,
                                   [self = shared_from_this()](beast::error_code ec) { self->OnHandshake(ec); });
}

void PageSession::OnHandshake(beast::error_code ec) {
  if (closed_) return;
  if (ec) {
    std::cout << "TLS handshake failed: " << ec.message() << std::endl;
    return OnClosed();
  }
  parser_.emplace();
  parser_->header_limit(kReceiveLimit);
  parser_->body_limit(kReceiveLimit);
  http::async_read(ws_.next_layer(), buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
}

void PageSession::OnRequest(beast::error_code ec) {
  if (closed_) return;
  if (ec) return OnClosed();  // not a complete HTTP request within the limits
  request_ = parser_->release();
  parser_.reset();
  // A client sends nothing more before the upgrade is answered; anything it did send must not
  // be read as WebSocket frames.
  buffer_.consume(buffer_.size());
  buffer_.shrink_to_fit();
  if (static_cast<std::size_t>(std::distance(request_.begin(), request_.end())) > kMaxRequestHeaders) {
    return OnClosed();
  }
  // Only the presence of the two headers counts; without them no answer at all.
  if (!HasHeader(request_, "Upgrade") || !HasHeader(request_, "Connection")) return OnClosed();
  if (!HasHeader(request_, "Sec-WebSocket-Key")) return Answer426();

  const auto protocol = request_.find(http::field::sec_websocket_protocol);
  std::string requested_protocol = protocol == request_.end() ? std::string() : std::string(protocol->value());
  ws_.set_option(websocket::stream_base::decorator(
      [requested_protocol](websocket::response_type &response) {
        if (!requested_protocol.empty()) response.set(http::field::sec_websocket_protocol, requested_protocol);
      }));
  ws_.read_message_max(kReceiveLimit);
  ws_.auto_fragment(false);  // every delivery is one frame
  ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) { self->OnUpgraded(ec); });
}

void PageSession::Answer426() {
  answer_ = {http::status::upgrade_required, request_.version()};
  answer_.body() = "WS upgrade expected\n";
  answer_.prepare_payload();
  http::async_write(ws_.next_layer(), answer_,
                    [self = shared_from_this()](beast::error_code, std::size_t) { self->OnClosed(); });
}

void PageSession::OnUpgraded(beast::error_code ec) {
  if (closed_) return;
  if (ec) return OnClosed();
  const std::string path = PathOf(request_.target());
  if (!IsAllowedPath(path)) {
    RefusePage();
    return ReadMessage();
  }
  if (auto module_key = ModuleKeyOfPath(path)) {
    // Only "/" has no key: it stays a WebSocket without link, and its messages are refused.
    PageLinkSettings settings;
    settings.connection_id = sessions_.ids().Allocate();
    settings.module_key = std::move(*module_key);
    settings.path = path;
    settings.origin = GetOriginHeader(request_);
    link_ = std::make_shared<PageLink>(sessions_.router(), std::move(settings), *this);
    if (!link_->Open()) RefusePage();  // no module host can be started for the key
  }
  request_ = {};
  ReadMessage();
}

void PageSession::ReadMessage() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnMessage(ec); });
}

void PageSession::OnMessage(beast::error_code ec) {
  if (closed_) return;
  if (ec) return OnClosed();  // closed by the page, reset, or over the receive limit
  try {
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!refusing_) OnPageMessage(text);
  } catch (const std::bad_alloc &) {
    // No memory for this page's message: this page is refused, the others go on.
    buffer_.consume(buffer_.size());
    RefusePage();
  }
  if (buffer_.capacity() > kKeptReadCapacity) buffer_.shrink_to_fit();
  ReadMessage();
}

void PageSession::OnPageMessage(const std::string &text) {
  if (text.empty()) return;
  if (!link_) return RefusePage();
  if (!link_->path().empty() && !IsAllowedPath(link_->path())) return RefusePage();
  const std::optional<PageRequest> request = ParsePageRequest(text);
  if (!request) return RefusePage();
  if (!OriginMatches(link_->origin(), *request)) return RefusePage();
  if (!HasRequiredFields(*request)) return RefusePage();
  // Forwarded exactly as received.
  link_->QueueRequest(text, request->tabid);
}

void PageSession::Deliver(std::string_view text) {
  if (refusing_ || closed_) return;
  if (queued_bytes_ + text.size() > kPageOutgoingLimit) return RefusePage();  // it does not read
  try {
    Queue(Outgoing{std::string(text), false});
  } catch (const std::bad_alloc &) {
    RefusePage();  // no memory for this page's frame: this page goes, the others stay
  }
}

void PageSession::Refuse() { RefusePage(); }

void PageSession::RefusePage() {
  if (refusing_ || closed_) return;
  refusing_ = true;
  // What has not started to go out never will; the refusal follows the frame being written.
  if (!writes_.empty()) writes_.erase(writing_ ? std::next(writes_.begin()) : writes_.begin(), writes_.end());
  queued_bytes_ = writes_.empty() ? 0 : writes_.front().text.size();
  Queue(Outgoing{{}, true});
  // A page that does not read never lets the refusal out: it is closed regardless.
  close_timer_.expires_after(kRefuseCloseGrace);
  close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->OnClosed();
  });
}

void PageSession::Queue(Outgoing item) {
  if (closed_) return;
  queued_bytes_ += item.text.size();
  writes_.push_back(std::move(item));
  if (!writing_) WriteNext();
}

void PageSession::WriteNext() {
  if (writes_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  ws_.text(true);
  ws_.async_write(net::buffer(writes_.front().text),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
}

void PageSession::OnWrite(beast::error_code ec) {
  const bool refused = writes_.front().refuse;
  queued_bytes_ -= std::min(queued_bytes_, writes_.front().text.size());
  writes_.pop_front();
  if (closed_) return;
  if (ec) {
    writes_.clear();
    writing_ = false;
    return OnClosed();
  }
  if (refused) {
    // Nothing goes out after the refusal; writing_ stays set so nothing starts.
    writes_.clear();
    return CloseWebSocket();
  }
  WriteNext();
}

void PageSession::CloseWebSocket() {
  ws_.async_close(websocket::close_reason{}, [self = shared_from_this()](beast::error_code) { self->OnClosed(); });
  close_timer_.expires_after(kRefuseCloseGrace);
  close_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->OnClosed();
  });
}

void PageSession::Shutdown() { OnClosed(); }

// The one way a connection ends: the link closes (tab-close notice), then the socket. Pending
// operations complete with an error and find the session closed.
void PageSession::OnClosed() {
  if (closed_) return;
  closed_ = true;
  // A write in flight still uses the front text; OnWrite removes it.
  writes_.erase(writing_ && !writes_.empty() ? std::next(writes_.begin()) : writes_.begin(), writes_.end());
  if (link_) link_->Close();
  sessions_.Closed(this);
  close_timer_.cancel();
  CloseSocket();
}

void PageSession::CloseSocket() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close();
}

}  // namespace lattix
