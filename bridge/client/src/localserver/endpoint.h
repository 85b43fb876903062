// The TLS listener on 127.0.0.1: the first free port of the range, and the page connections
// behind it, all on the network thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>

#include "channel/module_router.h"
#include "installation/program_names.h"
#include "identity/server_identity.h"

namespace lattix {

struct PortRange {
  std::uint16_t first = installation::kFirstServicePort;
  int count = installation::kLastServicePort - installation::kFirstServicePort + 1;  // rising
};

class Endpoint {
 public:
  class Impl;
  explicit Endpoint(std::unique_ptr<Impl> impl);
  ~Endpoint();
  Endpoint(const Endpoint &) = delete;
  Endpoint &operator=(const Endpoint &) = delete;

  std::uint16_t port() const;

  // Network thread: no new connection is accepted, and every page connection closes (each
  // link sends its tab-close notice). Idempotent.
  void Stop();

 private:
  std::unique_ptr<Impl> impl_;
};

// Listens on the first port of the range that can be bound on 127.0.0.1 and accepts on the
// executor's loop (which may run already or start later). Null when no port can be opened. The
// router must outlive the endpoint.
std::unique_ptr<Endpoint> StartEndpoint(boost::asio::any_io_executor executor, ModuleRouter &router,
                                        const identity::ServerIdentity &identity, PortRange ports = {});

}  // namespace lattix
