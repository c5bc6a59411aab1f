/*
 * Sends HTTP requests through libcurl and hands back status, headers, body and error text; beside
 * that, plain TCP connections let a test send bytes no proper HTTP client would. libcurl passes
 * incoming data to two callbacks that write straight into the result of the running call, so two
 * threads must not share a client. A raw connection owns its socket, with -1 for none, and its
 * reads wait in poll before each receive. A failed connect is not thrown: ask connected() before
 * sending.
 */
#include "test_http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "auth/server/http/headers.h"

namespace quarn::test {

namespace {

// Returns the full byte count because libcurl takes any other number as a write error and aborts
// the transfer.
size_t on_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* out) {
  std::string_view line(data, size * n);
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  if (line.starts_with("HTTP/")) headers->clear();  // a 100 Continue came first
  // Lines without a colon, such as "HTTP/1.1 200 OK" and the blank last line, are not stored.
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

}  // namespace

std::optional<std::string> HttpResult::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (http::equals_ignoring_ascii_case(n, name)) return v;
  }
  return std::nullopt;
}

HttpClient::HttpClient() : curl_(curl_easy_init()) {}
HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpResult HttpClient::call(const HttpCall& call) {
  CURL* c = static_cast<CURL*>(curl_);
  // The reset drops the options of the previous call, such as its method or body, but keeps open
  // connections. That is why new_connections is 0 when a call reuses one.
  curl_easy_reset(c);
  HttpResult result;
  curl_slist* headers = nullptr;
  for (const std::string& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &result.headers);
  if (!call.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, call.ca_file.c_str());
  // With the "host!" prefix libcurl reads the text as an address or host name, never as a network
  // interface. It copies the string, so the temporary may go.
  if (!call.from.empty()) curl_easy_setopt(c, CURLOPT_INTERFACE, ("host!" + call.from).c_str());
  if (call.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (call.method != "GET" || call.body) {
    // Replaces just the method word. A GET with a body needs it too, because setting the body
    // below would otherwise make libcurl send a POST.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  if (call.body) {
    // The explicit size lets a body hold zero bytes. libcurl does not copy the body, so call.body
    // has to live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body->data());
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &result.new_connections);
  } else {
    result.error = curl_easy_strerror(rc);
  }
  curl_slist_free_all(headers);
  return result;
}

HttpResult http_call(const HttpCall& call) { return HttpClient().call(call); }

RawConnection::RawConnection(unsigned short port, RawOptions options) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Set before connect, since TCP settles its window scaling during the handshake.
  if (options.receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer,
                 sizeof options.receive_buffer);
  }
  if (options.from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, options.from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send_all(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program. A send may take part of the data, so the loop goes on with the rest.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::read_while(std::string& out, std::chrono::milliseconds timeout,
                               const std::function<bool(const std::string&)>& more) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (more(out)) {
    // The time left is worked out anew each round, so a peer that trickles bytes cannot stretch
    // the wait: 300 ms into a 1000 ms time-out, poll gets 700.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A receive error, such as a reset, counts as closed by the peer like an orderly end.
    if (n <= 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

std::string RawConnection::read_all(std::chrono::milliseconds timeout, bool* closed) {
  std::string out;
  const bool peer_closed = read_while(out, timeout, [](const std::string&) { return true; });
  if (closed) *closed = peer_closed;
  return out;
}

std::string RawConnection::read_until(std::string_view marker, std::chrono::milliseconds timeout) {
  std::string out;
  // The search covers everything read so far, so a marker split over two receives is found; bytes
  // after it may be in the result.
  read_while(out, timeout,
             [&](const std::string& so_far) { return so_far.find(marker) == std::string::npos; });
  return out;
}

bool RawConnection::closed_by_peer_within(std::chrono::milliseconds timeout) {
  std::string ignored;
  return read_while(ignored, timeout, [](const std::string&) { return true; });
}

std::string RawConnection::read_some(std::size_t n, std::chrono::milliseconds timeout,
                                     bool* closed) {
  *closed = false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return {};
  std::string out(n, '\0');
  ssize_t got = ::recv(fd_, out.data(), n, 0);
  if (got <= 0) {
    *closed = true;
    return {};
  }
  out.resize(static_cast<std::size_t>(got));
  return out;
}

void raise_open_file_limit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard limit without privileges.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace quarn::test
