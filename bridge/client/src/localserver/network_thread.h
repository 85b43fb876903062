// The network thread: one event loop that runs every page connection, every module pipe and
// every timer of the service. Whatever is handed to it from another thread goes through
// boost::asio::post to its executor.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace lattix {

class NetworkThread {
 public:
  NetworkThread();
  // Stop.
  ~NetworkThread();
  NetworkThread(const NetworkThread &) = delete;
  NetworkThread &operator=(const NetworkThread &) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Starts the thread; the loop runs until Finish or Stop.
  void Start();

  // Lets the loop end once it has nothing left to do, waiting at most limit; then Stop. True
  // when it ended on its own.
  bool Finish(std::chrono::milliseconds limit);

  // Ends the loop now (handlers not yet run are dropped) and joins the thread. Idempotent.
  void Stop();

 private:
  boost::asio::io_context io_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::promise<void> ended_;
  std::future<void> ended_future_;
  std::thread thread_;
};

// The body of the network thread: runs the loop until it is out of work or stopped. A handler
// that throws (out of memory) loses its own operation; the loop goes on with the others.
void RunNetworkLoop(boost::asio::io_context &io);

}  // namespace lattix
