// bench_load: the load client for the bridge and its baselines.
//
// Opens C TLS WebSocket connections (each timed: TCP + TLS + WebSocket handshake), then sends M
// requests on each, one at a time per connection, and verifies every reply. Prints one line of
// key=value figures. With --hold it only opens the connections, prints "held", and keeps them
// idle until its standard input closes.
//
// It also counts the context switches of the whole machine (the ctxt line of /proc/stat) over
// the timed requests: the relay's cost in wake-ups, whichever process pays it.
//
// The request text comes from --template, where {id} and {tab} are replaced per request and per
// connection. --expect echo wants the request back unchanged; --expect response wants the
// bridge's response message for that id and tab with status TRUE.
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;
using Clock = std::chrono::steady_clock;
using Socket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

struct Options {
  unsigned short port = 0;
  std::string path = "/";
  std::string origin = "https://bench.lattix.test";
  std::string request_template = "{\"id\":\"{id}\",\"tabid\":\"{tab}\"}";
  std::string expect = "echo";
  int connections = 1;
  int requests = 1000;
  bool hold = false;
};

struct Figures {
  std::vector<double> connect_us;
  std::vector<double> round_trip_us;
  long errors = 0;
};

std::string Replace(std::string text, const std::string &what, const std::string &with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
  return text;
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Context switches since boot on every CPU; -1 where /proc/stat cannot be read.
long long ContextSwitches() {
  std::ifstream stat("/proc/stat");
  std::string key;
  long long value = 0;
  while (stat >> key) {
    if (key == "ctxt" && stat >> value) return value;
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

awaitable<std::unique_ptr<Socket>> Connect(net::ssl::context &tls, const Options &options,
                                           Figures &figures) {
  auto executor = co_await net::this_coro::executor;
  auto ws = std::make_unique<Socket>(executor, tls);
  Clock::time_point start = Clock::now();
  co_await beast::get_lowest_layer(*ws).async_connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), options.port), use_awaitable);
  beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
  co_await ws->next_layer().async_handshake(net::ssl::stream_base::client, use_awaitable);
  ws->set_option(websocket::stream_base::decorator([&options](websocket::request_type &request) {
    request.set(beast::http::field::origin, options.origin);
  }));
  co_await ws->async_handshake("127.0.0.1", options.path, use_awaitable);
  figures.connect_us.push_back(Micros(Clock::now() - start));
  ws->text(true);
  co_return ws;
}

bool Verify(const Options &options, const std::string &request, const std::string &reply,
            const std::string &id, const std::string &tab) {
  if (options.expect == "echo") return reply == request;
  std::string head = "{\"response\": {\"id\": \"" + id + "\", \"tabid\":\"" + tab +
                     "\", \"status\":\"TRUE\"";
  return reply.compare(0, head.size(), head) == 0;
}

awaitable<void> Drive(Socket &ws, int index, const Options &options, Figures &figures) {
  beast::flat_buffer buffer;
  std::string tab = "tab" + std::to_string(index);
  std::string base = Replace(options.request_template, "{tab}", tab);
  for (int i = 0; i < options.requests; ++i) {
    std::string id = std::to_string(index) + "-" + std::to_string(i);
    std::string request = Replace(base, "{id}", id);
    Clock::time_point start = Clock::now();
    try {
      co_await ws.async_write(net::buffer(request), use_awaitable);
      co_await ws.async_read(buffer, use_awaitable);
    } catch (const std::exception &) {
      figures.errors += options.requests - i;
      co_return;
    }
    figures.round_trip_us.push_back(Micros(Clock::now() - start));
    if (!Verify(options, request, beast::buffers_to_string(buffer.data()), id, tab)) {
      ++figures.errors;
    }
    buffer.consume(buffer.size());
  }
}

awaitable<void> Run(net::ssl::context &tls, const Options &options, Figures &figures) {
  std::vector<std::unique_ptr<Socket>> sockets;
  for (int i = 0; i < options.connections; ++i) {
    try {
      sockets.push_back(co_await Connect(tls, options, figures));
    } catch (const std::exception &e) {
      std::cerr << "connect failed: " << e.what() << "\n";
      ++figures.errors;
    }
  }
  if (options.hold) {
    std::cout << "held " << sockets.size() << std::endl;
    auto executor = co_await net::this_coro::executor;
    net::posix::stream_descriptor input(executor, 0);
    char byte;
    boost::system::error_code ec;
    while (!ec) {
      co_await input.async_read_some(net::buffer(&byte, 1), net::redirect_error(use_awaitable, ec));
    }
    input.release();  // standard input is not ours to close
    co_return;
  }
  long long switches_before = ContextSwitches();
  Clock::time_point start = Clock::now();
  int remaining = static_cast<int>(sockets.size());
  auto executor = co_await net::this_coro::executor;
  net::steady_timer done(executor, Clock::time_point::max());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    net::co_spawn(executor, Drive(*sockets[i], static_cast<int>(i), options, figures),
                  [&](std::exception_ptr) {
                    if (--remaining == 0) done.cancel();
                  });
  }
  if (remaining > 0) {
    boost::system::error_code ec;
    co_await done.async_wait(net::redirect_error(use_awaitable, ec));
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long long switches_after = ContextSwitches();
  long long switches = switches_before < 0 || switches_after < 0 ? -1
                                                                 : switches_after - switches_before;
  std::cout << "connections=" << sockets.size() << " requests=" << figures.round_trip_us.size()
            << " errors=" << figures.errors << " seconds=" << seconds
            << " rps=" << static_cast<double>(figures.round_trip_us.size()) / seconds
            << " p50_us=" << Percentile(figures.round_trip_us, 0.50)
            << " p99_us=" << Percentile(figures.round_trip_us, 0.99)
            << " connect_p50_us=" << Percentile(figures.connect_us, 0.50)
            << " ctxt=" << switches << std::endl;
  for (auto &ws : sockets) {
    boost::system::error_code ec;
    ws->close(websocket::close_code::normal, ec);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (flag == "--port") options.port = static_cast<unsigned short>(std::stoi(value()));
    else if (flag == "--path") options.path = value();
    else if (flag == "--origin") options.origin = value();
    else if (flag == "--template") options.request_template = value();
    else if (flag == "--expect") options.expect = value();
    else if (flag == "--connections") options.connections = std::stoi(value());
    else if (flag == "--requests") options.requests = std::stoi(value());
    else if (flag == "--hold") options.hold = true;
    else {
      std::cerr << "bench_load: unknown argument " << flag << "\n";
      return 2;
    }
  }
  if (options.port == 0) {
    std::cerr << "usage: bench_load --port P [--path /a/b/Call] [--origin O] [--template T]\n"
                 "                  [--expect echo|response] [--connections C] [--requests M] [--hold]\n";
    return 2;
  }
  net::io_context io(1);
  // The bench trusts whatever certificate the local server presents: it measures, it does not
  // judge identities.
  net::ssl::context tls(net::ssl::context::tls_client);
  tls.set_verify_mode(net::ssl::verify_none);
  Figures figures;
  net::co_spawn(io, Run(tls, options, figures), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return figures.errors == 0 ? 0 : 1;
}
