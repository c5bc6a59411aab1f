#pragma once
// A TLS server on 127.0.0.1 whose certificate no one trusts (made up on the spot, signed by
// itself): it takes each connection's handshake, which the client gives up on, until it goes.
#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <thread>

namespace quarn::test {

class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base_url() + path; }

 private:
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace quarn::test
