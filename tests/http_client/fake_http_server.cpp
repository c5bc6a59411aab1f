/*
 * Runs a loopback HTTP/1.1 server: an acceptor thread polls the listening socket and gives each
 * connection a new thread, which reads one request, records it, runs the handler and closes the
 * socket. Both constructors end in the streaming form, so serve() deals with one handler type.
 * mutex_ guards the recorded requests and the list of connection threads. Shutdown ends the
 * acceptor first and then the connection threads, so running handlers finish before the object
 * goes.
 */
#include "http_client/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace quarn::test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so a char above 0x7F has to pass
    // through unsigned char.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

int bind_loopback(uint16_t port, uint16_t* bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  // With port 0 the kernel picks a free port at bind, so the number is read back from the socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

// Without a '?' find gives npos and the whole target is kept; "/a?b=1" gives "/a".
std::string ReceivedRequest::path() const { return target.substr(0, target.find('?')); }

std::string ReceivedRequest::query() const {
  auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  // The first match wins when a name is repeated, and a header with an empty value still differs
  // from a missing one.
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::string http_answer(int status, std::string_view reason, std::string_view body,
                        const std::vector<std::string>& extra_headers,
                        std::string_view content_type) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (!body.empty()) out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& h : extra_headers) out += h + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

FakeHttpServer::FakeHttpServer(Handler handler)
    : FakeHttpServer(StreamHandler(
          [handler = std::move(handler)](const ReceivedRequest& request, const Send& send) {
            send(handler(request));
          })) {}

FakeHttpServer::FakeHttpServer(StreamHandler handler) : handler_(std::move(handler)) {
  listen_fd_ = bind_loopback(0, &port_);
  ::listen(listen_fd_, 64);
  // Started last, because the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHttpServer::stop() {
  // The destructor calls this again after an explicit stop(); joining the acceptor twice would
  // throw.
  if (stopping_.exchange(true)) return;
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    // With the acceptor joined the list can't grow any more. It is moved out so that the joins run
    // without the lock, which serve() needs to record its request; joining under it could
    // deadlock.
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void FakeHttpServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The timeout lets the loop see stopping_ within about 50 ms when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeHttpServer::serve(int fd) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, static_cast<std::size_t>(n));
    head_end = data.find("\r\n\r\n");
  }

  ReceivedRequest req;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  // For "GET /a?b HTTP/1.1" the blanks are at 3 and 8, so the target is the 4 characters from 4
  // on.
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.find(' ', sp1 + 1);
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  while (line_end != std::string_view::npos && line_end < head.size()) {
    // line_end is the line break before the header being read. The head excludes its closing blank
    // line, so the last header finds no further break and npos ends the loop.
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string_view line =
        head.substr(line_end + 2,
                    next == std::string_view::npos ? std::string_view::npos : next - line_end - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (iequals(name, "content-length"))
        content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
      req.headers.emplace_back(std::move(name), std::string(value));
    }
    line_end = next;
  }
  // Body bytes may have arrived together with the head; the loop below reads only what
  // Content-Length still lacks.
  req.body = data.substr(head_end + 4);
  while (req.body.size() < content_length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  {
    // Recorded before the handler runs, so a client that has its answer finds the request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }

  handler_(req, [fd](std::string_view answer) {
    while (!answer.empty()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client
      // into an error instead of a SIGPIPE that would end the test program.
      ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      answer.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  });
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  pollfd p{fd, POLLIN, 0};
  // Closing with unread input can reset the connection and lose answer bytes still under way.
  // Draining ends when the client closes, on an error, or after a second of silence.
  while (::poll(&p, 1, 1000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
}

uint16_t free_loopback_port() {
  uint16_t port = 0;
  int fd = bind_loopback(0, &port);
  ::close(fd);
  return port;
}

}  // namespace quarn::test
