/*
 * Drives one io_context on a single thread; a work guard keeps the loop alive while idle, until
 * Finish or Stop drops it.
 */
#include "localserver/network_thread.h"

#include <exception>
#include <iostream>

namespace lattix {

void RunNetworkLoop(boost::asio::io_context &io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception &e) {
      std::cout << "A connection failed: " << e.what() << std::endl;
    }
  }
}

NetworkThread::NetworkThread() : work_(io_.get_executor()), ended_future_(ended_.get_future()) {}

NetworkThread::~NetworkThread() { Stop(); }

void NetworkThread::Start() {
  thread_ = std::thread([this] {
    RunNetworkLoop(io_);
    ended_.set_value();
  });
}

bool NetworkThread::Finish(std::chrono::milliseconds limit) {
  work_.reset();
  // A thread that was never started counts as ended: nothing would set ended_, and the wait would
  // use up the whole limit.
  const bool ended = !thread_.joinable() || ended_future_.wait_for(limit) == std::future_status::ready;
  Stop();
  return ended;
}

void NetworkThread::Stop() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace lattix
