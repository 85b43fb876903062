// The TLS settings of every page connection, built once at start.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "identity/server_identity.h"

namespace lattix {

// TLS 1.2 (forward-secret AEAD suites, in our order) and 1.3 only, no client certificates, the
// identity's certificate and key. An identity that does not load leaves the context without
// one, so every handshake fails and the connection closes; the listener stays open.
boost::asio::ssl::context MakeTlsContext(const identity::ServerIdentity &identity);

}  // namespace lattix
