/*
 * Builds a P-256 key and a certificate signed with it, then accepts TLS connections one at a time
 * on a background thread, doing just the handshake on each. The constructor finishes the context
 * and the socket before starting the thread that uses both; the destructor ends that thread before
 * releasing them.
 */
#include "http_client/self_signed_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::test {

SelfSignedTlsServer::SelfSignedTlsServer() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago to an hour ahead, so the dates are not what a client objects to.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  // Signing comes last because the signature covers the fields set above.
  X509_sign(cert, key, EVP_sha256());
  context_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context_, cert);
  SSL_CTX_use_PrivateKey(context_, key);
  // The context holds its own references to the certificate and key, so the local ones can go.
  X509_free(cert);
  EVP_PKEY_free(key);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 8);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    while (true) {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;  // shut down
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, connection);
      (void)SSL_accept(ssl);  // the client gives up on the certificate
      SSL_free(ssl);
      ::close(connection);
    }
  });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  ::shutdown(listener_, SHUT_RDWR);  // an accept still waiting returns
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(context_);
}

}  // namespace quarn::test
