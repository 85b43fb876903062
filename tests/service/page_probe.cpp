// A page of its own user for the per-user tests: started as that user, it finds the service as
// pages do (the first port of 34581-34590 that upgrades), sends one request on
// /talvora/mirelle/Call and prints "port N" and "reply TEXT".
//
//   lattix_page_probe CERTIFICATE_FILE REQUEST_TEXT
//
// Exit code: 0 with a reply, 1 without one, 2 for wrong arguments.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "page_client.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: lattix_page_probe CERTIFICATE_FILE REQUEST_TEXT\n";
    return 2;
  }
  std::stringstream certificate;
  certificate << std::ifstream(argv[1]).rdbuf();
  lattix::test::PageClient::Options options;
  options.certificate_pem = certificate.str();
  options.port_count = 10;
  std::string error;
  auto page = lattix::test::PageClient::Open(options, &error);
  if (!page) {
    std::cout << "no service: " << error << std::endl;
    return 1;
  }
  std::cout << "port " << page->port() << std::endl;
  if (!page->Send(argv[2])) return 1;
  const auto reply = page->Receive();
  if (!reply) return 1;
  std::cout << "reply " << *reply << std::endl;
  return 0;
}
