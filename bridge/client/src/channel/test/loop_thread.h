// An event loop on a thread of its own for the channel tests: objects of the network thread are
// made, used and destroyed on it through Call, while the test thread plays the clients.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace lattix::testing {

class LoopThread {
 public:
  LoopThread() : thread_([this] { io_.run(); }) {}
  ~LoopThread() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  LoopThread(const LoopThread &) = delete;
  LoopThread &operator=(const LoopThread &) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs fn on the loop and returns its result; a loop that does not get to it within a
  // minute fails the test through the exception of a broken future instead of hanging.
  template <typename Fn>
  auto Call(Fn fn) -> std::invoke_result_t<Fn> {
    using Result = std::invoke_result_t<Fn>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
    std::future<Result> result = task->get_future();
    boost::asio::post(io_, [task] { (*task)(); });
    if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      throw std::runtime_error("the loop did not run the call");
    }
    return result.get();
  }

 private:
  boost::asio::io_context io_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::thread thread_;
};

}  // namespace lattix::testing
