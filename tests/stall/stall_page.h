// A misbehaving page for the stall tests: a TLS WebSocket client (Beast, trusting only the
// service's certificate) that reads nothing until told to, sends with a time limit of its own,
// and can leave with a close frame or by dropping the connection. The service tests' PageClient
// reads in the background and waits up to 30 s for a send, which hides exactly what these tests
// look at.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::test {

using std::chrono::milliseconds;

class StallPage {
 public:
  struct Options {
    std::uint16_t port = 0;
    std::string path = "/talvora/mirelle/Call";
    std::string origin = "https://shop.example";
    std::string certificate_pem;
  };

  enum class Sent {
    kSent,      // the whole message went out
    kTimedOut,  // it did not go out within the limit: the service stopped reading (the page
                // can only be aborted afterwards)
    kFailed,    // the connection has ended
  };

  // Connects and upgrades; reads nothing afterwards until StartReading. Null (and *error) on
  // failure.
  static std::unique_ptr<StallPage> Open(const Options &options, std::string *error = nullptr);
  ~StallPage();
  StallPage(const StallPage &) = delete;
  StallPage &operator=(const StallPage &) = delete;

  Sent Send(std::string_view text, milliseconds limit);

  // From now on everything that arrives is read.
  void StartReading();
  // Runs the connection's pending work (reads once started, a close) for a while.
  void Pump(milliseconds duration);
  // Reads until the connection ends; false when it is still open at the limit.
  bool WaitEnded(milliseconds limit);

  // Without reading anything: true when the service reset or half-closed the connection.
  bool HungUp() const;

  // A close frame, up to limit for the service's close frame, then the socket closes.
  void CloseGracefully(milliseconds limit);
  // The socket closes at once, without a close frame.
  void Abort();

  bool ended() const;
  // What was read: every text of up to 4 KiB kept; the rest counted.
  const std::vector<std::string> &texts() const;
  std::size_t messages() const;
  std::size_t bytes() const;
  bool empty_text_seen() const;   // an empty text frame (the service's refusal)
  bool close_frame_seen() const;  // the service's close frame

 private:
  struct Impl;
  explicit StallPage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lattix::test
