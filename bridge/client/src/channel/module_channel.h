// One module host process and its two pipes, on the network thread: the request pipe and the
// callback pipe listen before the host starts; the pages' texts wait in one queue, in arrival
// order, and go out once the host has connected, gathered into as few writes as possible with
// one write in flight; replies and callback frames are handed on as they arrive.
//
// A channel serves one host process. When the host goes, the channel tells its owner (which
// hands the texts that were never written to the key's next channel, started once this one has
// ended) and collects the process.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "channel/module_router.h"
#include "channel/pipe_server.h"
#include "platform/process.h"

namespace lattix {

// The most bytes one page may have waiting for its host. Two requests of the largest size a
// page can send (3 MiB each) and more fit; a page only gets here when its host stops reading.
inline constexpr std::size_t kQueuedBytesPerPage = 8 * 1024 * 1024;

// Texts that wait for the host, in arrival order, with each connection's share counted.
struct WaitingTexts {
  struct Entry {
    std::uint32_t connection_id = 0;
    std::string frame;  // the whole frame: length, connection id, text
  };
  std::deque<Entry> entries;
  std::unordered_map<std::uint32_t, std::size_t> bytes;  // per connection, in flight included

  // Whether size more bytes keep the connection within kQueuedBytesPerPage.
  bool Fits(std::uint32_t connection_id, std::size_t size) const;
  void Push(std::uint32_t connection_id, std::string_view text);
  // Drops the connection's entries (not those in flight).
  void DropConnection(std::uint32_t connection_id);
  void Forget(const Entry &written);
  std::size_t BytesOf(std::uint32_t connection_id) const;
};

class ModuleChannel : public std::enable_shared_from_this<ModuleChannel> {
 public:
  // How long a started host has to connect to its request pipe.
  static constexpr std::chrono::seconds kHostConnectLimit{10};
  // How long a host has to end after its stop message before it is terminated; also how long
  // the end of a terminated one is waited for.
  static constexpr std::chrono::milliseconds kHostEndLimit{3000};

  struct Events {
    std::function<void(std::string_view body)> reply;     // a frame body from the request pipe
    std::function<void(std::string_view body)> callback;  // a frame body from the callback pipe
    // The host went (or never connected) while the channel was in service.
    std::function<void(const std::shared_ptr<ModuleChannel> &)> gone;
    // The process has ended and both pipes are closed: nothing of the channel is left running.
    std::function<void(const std::shared_ptr<ModuleChannel> &)> ended;
  };

  ModuleChannel(boost::asio::any_io_executor executor, std::string module_key, Events events);
  ~ModuleChannel();
  ModuleChannel(const ModuleChannel &) = delete;
  ModuleChannel &operator=(const ModuleChannel &) = delete;

  // Both pipes listen, then the host starts with the texts given (those a host that went did
  // not get). False when a pipe cannot be created or the host cannot start.
  bool Start(const std::string &program_path, WaitingTexts waiting = {});

  // In service: started and its host not known to have gone.
  bool InService() const { return state_ == State::kStarting || state_ == State::kConnected; }

  SendResult Queue(std::uint32_t connection_id, std::string_view text);
  // The connection's texts not yet written are dropped, then notice goes last.
  void QueueLast(std::uint32_t connection_id, std::string_view notice);

  // Texts never written to the host, taken over by the next channel of the key; what was in
  // flight is not counted in them.
  WaitingTexts TakeUnwritten();
  // True once the host has taken a text: a host that went before that is not started again for
  // the same texts.
  bool TookAny() const { return took_any_; }

  // The stop message now (texts not yet written are dropped; a write in progress is cut off),
  // the host waited for until deadline, then terminated.
  void End(std::chrono::steady_clock::time_point deadline);
  // The stop message once every queued text is written, the host waited for until deadline,
  // then terminated.
  void Finish(std::chrono::steady_clock::time_point deadline);

  // For an owner that goes before the channel has ended: no event is called any more, the host
  // is terminated (waited for briefly) and the pipes close.
  void Abandon();

  const std::string &module_key() const { return module_key_; }

 private:
  enum class State {
    kIdle,
    kStarting,   // pipes listening, process started, not connected yet
    kConnected,  // texts are written as they come
    kDraining,   // Finish: what waits is written, then the stop message
    kEnding,     // stop message sent, or the host went: waiting for the process to end
    kEnded,
  };

  void OnRequestPipeConnected();
  void WriteNext();
  void OnWritten(bool written);
  void OnHostGone();
  void SendStopMessage();
  void WatchHost();
  void OnWatch();
  void CheckEnded();

  const boost::asio::any_io_executor executor_;
  const std::string module_key_;
  Events events_;
  PipeServer requests_;
  PipeServer callbacks_;
  platform::ChildProcess host_;
  boost::asio::steady_timer watch_timer_;
  State state_ = State::kIdle;

  WaitingTexts waiting_;
  std::vector<WaitingTexts::Entry> in_flight_;
  bool writing_ = false;
  bool took_any_ = false;
  bool stop_sent_ = false;
  bool requests_open_ = false;
  bool callbacks_open_ = false;
  bool terminated_ = false;
  std::chrono::steady_clock::time_point connect_deadline_;
  std::chrono::steady_clock::time_point end_deadline_;
  std::chrono::steady_clock::time_point exited_at_;
};

// Starts the module host of the key: the program with the one argument "-c/" + module key, as
// an argument vector (no command line to split, so no quoting).
platform::Expected<platform::ChildProcess> StartModuleHost(const std::string &program_path,
                                                           std::string_view module_key);

}  // namespace lattix
