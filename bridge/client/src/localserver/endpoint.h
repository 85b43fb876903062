// The TLS listener on 127.0.0.1: the first free port of the range, one network thread that runs
// every connection, and the page connections behind it.
#pragma once

#include <cstdint>
#include <memory>

#include "channel/module_router.h"
#include "localserver/server_identity.h"

namespace lattix {

struct PortRange {
  std::uint16_t first = 34581;
  int count = 10;  // tried in rising order
};

class Endpoint {
 public:
  class Impl;
  explicit Endpoint(std::unique_ptr<Impl> impl);
  // Stop, then joins threads that outlived their close bound. The router must still exist.
  ~Endpoint();
  Endpoint(const Endpoint &) = delete;
  Endpoint &operator=(const Endpoint &) = delete;

  std::uint16_t port() const;

  // Ends the network thread, then closes every page link (each sends its tab-close notice and
  // stops its two threads), then closes the listener and every connection. Idempotent.
  void Stop();

 private:
  std::unique_ptr<Impl> impl_;
};

// Listens on the first port of the range that can be bound on 127.0.0.1 and starts the network
// thread. Null when no port can be opened. The router must outlive the endpoint.
std::unique_ptr<Endpoint> StartEndpoint(ModuleRouter &router, const ServerIdentity &identity,
                                        PortRange ports = {});

}  // namespace lattix
