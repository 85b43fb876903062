// Asks one local port what a page would: TLS with the service's own certificate, a WebSocket
// upgrade on a served path, then the version request. Every step has a short time limit, so a
// program that accepts and then says nothing cannot hold the report up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "version_answer.h"

namespace lattix::status {

struct ProbeRequest {
  std::vector<std::uint8_t> certificate_der;  // what the service is configured to present
  std::string path;                           // a WebSocket path the service serves
  std::string origin;                         // the Origin header and the request's "origin"
  std::string modules;                        // the request's "m"
  // The answer comes from a module host, which the service may have to start first.
  std::chrono::milliseconds answer_limit{10000};
};

enum class PortState {
  kNothing,           // no connection (nothing listens)
  kNoTls,             // connected, but no TLS handshake
  kOtherCertificate,  // TLS with a certificate other than ours: another program
  kNoUpgrade,         // our certificate, but the WebSocket upgrade failed
  kRefused,           // the page was refused (closed without a version answer)
  kNoAnswer,          // no version answer within the limit
  kAnswered,
};

struct PortProbe {
  std::uint16_t port = 0;
  PortState state = PortState::kNothing;
  VersionAnswer answer;  // kAnswered
};

PortProbe ProbePort(std::uint16_t port, const ProbeRequest &request);

}  // namespace lattix::status
