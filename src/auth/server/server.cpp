#include "auth/server/server.h"

// The one translation unit that includes the networking library (it compiles slowly).
// clang-format off
#include <utility>  // first: Asio's coroutine header uses std::exchange without including it
// clang-format on

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "auth/core/credentials.h"
#include "auth/pages/cookies.h"
#include "auth/records/form_records.h"
#include "auth/server/client_address.h"
#include "auth/server/extract.h"
#include "auth/server/http/come_back_times.h"
#include "auth/server/http/framing.h"
#include "auth/server/http/head_text.h"
#include "auth/server/http/ip_address.h"
#include "auth/server/request_context.h"
#include "common/cores.h"
#include "common/fair_pool.h"
#include "common/log_line.h"

namespace quarn::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

struct Runtime::Impl {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<FairPool> workers;
  std::unique_ptr<FairPool> bulk;
  std::unique_ptr<FairPool> files;
  std::unique_ptr<FairPool> heavy;
  std::unique_ptr<FairPool> database;
  std::vector<std::thread> io_threads;
  bool stopped = false;
};

struct Listener::Impl {
  explicit Impl(asio::io_context& io) : acceptor(io) {}
  tcp::acceptor acceptor;
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Runtime::~Runtime() { shutdown(); }

// How far below the service's priority the long jobs of the pools of long work run, on threads
// of their own: those pools' short jobs (another user's small page, their dashboard's rows) run
// at the service's priority beside a sign-in or a session lookup, and get the processor before a
// crowd's long work.
constexpr int kLongWorkNice = 5;
// A body at least this large (an upload of a large report) takes long to decode.
constexpr std::size_t kLongBody = 1024 * 1024;

Result<std::unique_ptr<Runtime>, std::string> Runtime::create(Options options) {
  unsigned cores = usable_cores();
  unsigned io_threads = options.io_threads ? options.io_threads : cores;
  unsigned workers = options.worker_threads ? options.worker_threads : std::max(8u, 2 * io_threads);
  auto impl = std::make_unique<Impl>();
  try {
    impl->work.emplace(impl->io.get_executor());
    // Whether a pool runs long work below the service's priority, and what makes a job long: the
    // time it took, or the processor time it used.
    enum class Long { none, by_time, by_processor };
    auto pool = [](unsigned threads, Long work = Long::none) {
      threads = std::max(1u, threads);
      FairShares shares = shares_of(threads);
      if (work == Long::by_processor) {
        // A page of a large report uses tens of milliseconds of the processor, a small page a
        // few, however long either waited for it.
        shares.long_by_processor = true;
        shares.long_seconds = 0.02;
      }
      return std::make_unique<FairPool>(threads, shares, work == Long::none ? 0 : kLongWorkNice);
    };
    impl->workers = pool(workers);
    impl->bulk = pool(options.bulk_threads, Long::by_time);
    impl->files = pool(options.files_threads);
    impl->heavy = pool(options.heavy_threads, Long::by_processor);
    impl->database = pool(options.database_threads, Long::by_time);
    for (unsigned i = 0; i < io_threads; ++i) {
      impl->io_threads.emplace_back([io = &impl->io] { io->run(); });
    }
  } catch (const std::exception& e) {
    std::unique_ptr<Runtime> partial(new Runtime(std::move(impl)));
    partial->shutdown();
    return err(std::string(e.what()));
  }
  return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

void Runtime::shutdown() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->work.reset();
  impl_->io.stop();
  for (std::thread& t : impl_->io_threads) t.join();
  // Handlers still running finish; their answers go nowhere since the I/O threads are gone.
  for (auto* pool : {impl_->workers.get(), impl_->bulk.get(), impl_->files.get(),
                     impl_->heavy.get(), impl_->database.get()}) {
    if (!pool) continue;
    pool->stop();
    pool->join();
  }
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;
std::unique_ptr<Listener::Impl> Listener::release() { return std::move(impl_); }

uint16_t Listener::port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

Result<Listener, std::string> bind_listener(Runtime& runtime, std::string_view address,
                                            uint16_t port) {
  beast::error_code ec;
  asio::ip::address ip = asio::ip::make_address(std::string(address), ec);
  if (ec) return err("not an IP address: " + std::string(address));
  auto impl = std::make_unique<Listener::Impl>(runtime.impl().io);
  tcp::endpoint endpoint(ip, port);
  tcp::acceptor& a = impl->acceptor;
  if (a.open(endpoint.protocol(), ec); ec) return err(ec.message());
  if (a.set_option(asio::socket_base::reuse_address(true), ec); ec) return err(ec.message());
  if (a.bind(endpoint, ec); ec) return err(ec.message());
  if (a.listen(asio::socket_base::max_listen_connections, ec); ec) return err(ec.message());
  return Listener(std::move(impl));
}

bool raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

namespace {

// Runs blocking work on a pool, charged to `charge` (it takes its turn among that party's work),
// and resumes the coroutine on its own executor.
template <class F>
auto on_workers(FairPool& pool, const Charge& charge, F work) {
  using R = decltype(work());
  return asio::async_initiate<decltype(use_awaitable), void(R)>(
      [&pool, &charge, work = std::move(work)](auto handler) mutable {
        // (The pool's jobs are copyable functions; the handler can only move.)
        struct Pending {
          std::optional<F> work;
          decltype(handler) resume;
        };
        auto job = std::make_shared<Pending>(Pending{std::move(work), std::move(handler)});
        pool.post(charge, [job]() mutable {
          R result = (*job->work)();
          // What the work captured (a place among the renders) goes once it has run, here.
          job->work.reset();
          auto ex = asio::get_associated_executor(job->resume);
          asio::post(
              ex, [job, result = std::move(result)]() mutable { job->resume(std::move(result)); });
        });
      },
      use_awaitable);
}

// A handler's answer as it is sent; one that throws is a 500.
template <class F>
http::Response answered(const F& make) {
  try {
    return http::checked_for_sending(make());
  } catch (const std::exception&) {
    return http::status_only(500);
  }
}

http::Method method_of(bhttp::verb v) {
  switch (v) {
    case bhttp::verb::get:
      return http::Method::get;
    case bhttp::verb::head:
      return http::Method::head;
    case bhttp::verb::post:
      return http::Method::post;
    default:
      return http::Method::other;
  }
}

std::optional<http::IpAddress> ip_of(const tcp::endpoint& endpoint) {
  asio::ip::address a = endpoint.address();
  if (a.is_v4()) return http::IpAddress::v4(a.to_v4().to_bytes());
  // A dual-stack listener sees IPv4 clients as ::ffff:a.b.c.d; they are IPv4 clients.
  return http::IpAddress::v6(a.to_v6().to_bytes()).unmapped();
}

// Splits the request target into path and query. An absolute-form target keeps only its path.
void split_target(std::string_view target, http::Request& request) {
  if (!target.starts_with('/')) {
    std::size_t scheme = target.find("://");
    std::size_t slash =
        scheme == std::string_view::npos ? target.size() : target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash);
  }
  std::size_t q = target.find('?');
  request.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
}

bool is_framing_header(std::string_view name) {
  return http::equals_ignoring_ascii_case(name, "content-length") ||
         http::equals_ignoring_ascii_case(name, "transfer-encoding") ||
         http::equals_ignoring_ascii_case(name, "connection");
}

// The most a body read asks the system for at once.
constexpr std::size_t kBodyReadBlock = 1024 * 1024;
// The same for a form, whose fields are counted between reads: a form of too many fields is
// refused having held little of it.
constexpr std::size_t kFormReadBlock = 64 * 1024;
// What one read of a request head asks for.
constexpr std::size_t kHeadReadBlock = 4096;
// What a chunked body is read through; its chunks' data go to the body as they are parsed.
constexpr std::size_t kChunkedReadBlock = 64 * 1024;
// What a closing connection reads at once of what its client still sends, once it sends much.
constexpr std::size_t kDrainReadBlock = 64 * 1024;
// How long a closing connection reads what its client still sends, and how fast past its first
// bytes: a client that sends a refused body before it reads the answer learns it well within the
// time on any real link, while a crowd sending refused uploads on fast links no longer makes the
// machine copy every byte of them (which the system does for each byte read, on the cores that
// also serve everyone else).
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::size_t kDrainFree = 256 * 1024;
constexpr std::size_t kDrainPerSecond = 1024 * 1024;
// How often a body kept waiting for room in the budget looks again.
constexpr std::chrono::milliseconds kRoomPoll{20};
// Descriptors kept for what is not a connection: database connections, files, mail.
constexpr std::size_t kDescriptorsKept = 256;
// Clients and networks whose time to come back is remembered at once (each a few hundred bytes):
// a crowd of many networks gets no further than the bound (a client not remembered is answered
// at once), and forgets nobody remembered.
constexpr std::size_t kComeBackKeysKept = 16 * 1024;
// Repeats kept waiting at once, each holding its connection and its answer (some kilobytes):
// past it a repeat is answered at once and its connection closed.
constexpr std::size_t kRepeatsHeld = 4096;

// The wait a "come back later" answer asks for (503 with a Retry-After of whole seconds), at most
// `longest`.
std::optional<std::chrono::milliseconds> asked_wait(const http::Response& answer,
                                                    std::chrono::milliseconds longest) {
  if (answer.status != 503 || longest <= std::chrono::milliseconds::zero()) return std::nullopt;
  const std::optional<std::string_view> value = answer.headers.first("retry-after");
  if (!value || value->empty()) return std::nullopt;
  unsigned seconds = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
  if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), longest);
}

// Answers that carry no body, and so no Content-Length either (RFC 9110 section 8.6).
bool has_no_content(int status) { return status < 200 || status == 204 || status == 304; }

http::Response too_many_bodies() {
  return http::plain_text(503,
                          "Failed to buffer the request body: the server holds too many request "
                          "bodies right now; please try again shortly");
}

// A streamed answer that cannot be made now (its length could not be found).
http::Response answer_unavailable() {
  return http::come_back_later(
      http::plain_text(503, "the answer could not be made just now; please try again shortly"));
}

// A streamed answer of unknown length to a client that cannot take chunks: ended by closing, it
// would look whole even when cut off.
http::Response chunks_required() {
  http::Response r =
      http::plain_text(426, "this answer is sent in chunks: ask for it with HTTP/1.1");
  r.headers.add("Upgrade", "HTTP/1.1");
  return r;
}

http::Response too_many_connections() {
  return http::come_back_later(http::plain_text(503, "too many connections from this client"));
}

// How many connections the process's descriptors allow beside what else it keeps open.
std::size_t connection_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  return soft > 2 * kDescriptorsKept ? soft - kDescriptorsKept : soft / 2;
}

}  // namespace

// The repeats kept waiting for the time their clients were told, so that a stop answers them at
// once, as it would a refused request: a crowd that asks again too soon must not hold a stop up.
// (Outside the unnamed namespace: the server's state, declared in the header, holds one.)
class HeldRepeats {
 public:
  using Timer = std::shared_ptr<asio::steady_timer>;
  // A repeat's place while it waits on its timer.
  class Place {
   public:
    Place(HeldRepeats& owner, std::list<Timer>::iterator at) : owner_(&owner), at_(at) {}
    Place(Place&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), at_(other.at_) {}
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (!owner_) return;
      const std::lock_guard lock(owner_->mutex_);
      owner_->waiting_.erase(at_);
    }

   private:
    HeldRepeats* owner_;
    std::list<Timer>::iterator at_;
  };
  // A place for a repeat that waits on `timer`; none once the server is stopping (then it is
  // answered at once).
  std::optional<Place> add(Timer timer) {
    const std::lock_guard lock(mutex_);
    if (ended_) return std::nullopt;
    return Place(*this, waiting_.insert(waiting_.end(), std::move(timer)));
  }
  // Ends every wait, each on its connection's own strand; none begins after.
  void end_all() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    for (const Timer& timer : waiting_) {
      asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    }
  }

 private:
  std::mutex mutex_;
  std::list<Timer> waiting_;
  bool ended_ = false;
};

struct Server::State {
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> in_flight{0};
  std::function<void()> close_acceptor;  // set once, before the server is handed out
  HeldRepeats held;
};

Server::Server(std::shared_ptr<State> state) : state_(std::move(state)) {}

void Server::stop_taking() {
  if (state_->stopping.exchange(true)) return;
  state_->close_acceptor();
  state_->held.end_all();
}

std::size_t Server::in_flight() const { return state_->in_flight.load(); }

namespace {

// A request between its head and the end of its answer, counted while it lives.
class InFlight {
 public:
  explicit InFlight(Server::State& state) : state_(state) { ++state_.in_flight; }
  ~InFlight() { --state_.in_flight; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  Server::State& state_;
};

// What every connection of one serve() shares.
struct Service {
  Service(std::shared_ptr<const Router> r, ServeOptions o, Runtime::Impl& rt,
          std::shared_ptr<Server::State> c)
      : router(std::move(r)),
        options(std::move(o)),
        budget(options.body_budget),
        slots(options.connections_per_client, connection_limit()),
        come_back(kComeBackKeysKept, kRepeatsHeld),
        runtime(rt),
        control(std::move(c)) {}

  std::shared_ptr<const Router> router;
  ServeOptions options;
  std::shared_ptr<http::BodyBudget> budget;
  http::ConnectionSlots slots;
  http::ComeBackTimes come_back;
  Runtime::Impl& runtime;
  std::shared_ptr<Server::State> control;
  std::atomic<bool> forwarded_seen{false};

  // The client key of a request (the attempt limiter's), or of a connection before any request
  // when its requests cannot name another; none when a believed forwarding header names no
  // address.
  std::optional<std::string> client_of(const http::Headers& headers,
                                       const std::optional<http::IpAddress>& peer) const {
    return client_address(headers, peer, router->client_keying());
  }
  bool keys_per_request(const std::optional<http::IpAddress>& peer) const {
    return keyed_by_forwarding(peer, router->client_keying());
  }
};

// Whom a request is charged to before anything is looked up for it: the session it names (its
// account's, from whatever addresses it comes; a session token is the account's key until the
// lookup tells which account it is), else its client.
std::string party_of(const http::Request& request) {
  std::optional<std::string> token = pages::session_token_from_cookie(request.headers);
  if (!token) token = bearer_token(request.headers);
  if (!token || token->empty()) return request.client;
  return "session " + auth::hash_token(*token);
}

// When the next bytes of a body must have arrived: after a grace period, within every window of
// the minimum pace. Nothing else limits a body's time: an honest slow line takes the time its
// size needs, and one that trickles is dropped within a window.
class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;
  BodyPace(const ServeOptions& o, std::optional<uint64_t> length)
      : options_(o), window_end_(Clock::now() + o.body_grace), remaining_(length) {
    need_ = next_need();
  }
  Clock::time_point deadline() const { return window_end_; }
  void took(std::size_t n) {
    if (remaining_) *remaining_ -= std::min<uint64_t>(*remaining_, n);
    in_window_ += n;
    if (in_window_ < need_) return;
    in_window_ = 0;
    need_ = next_need();
    window_end_ = Clock::now() + options_.body_window;
  }
  // The server kept the body waiting (for room in the budget): the client's window moves on.
  void paused(Clock::duration d) { window_end_ += d; }

 private:
  uint64_t next_need() const {
    uint64_t need = options_.body_window_bytes;
    return remaining_ ? std::min(need, *remaining_) : need;
  }
  const ServeOptions& options_;
  Clock::time_point window_end_;
  std::optional<uint64_t> remaining_;
  uint64_t need_ = 0;
  uint64_t in_window_ = 0;
};

using HeadParser = bhttp::request_parser<bhttp::empty_body>;

// What a request's head says of its body.
struct BodyFraming {
  unsigned version = 11;
  bool expects_continue = false;
  std::optional<uint64_t> length;  // none: chunked
  BodyKind kind = BodyKind::none;
  std::size_t limit = 0;  // the route's, which a chunked body is held to as it comes
};

// Reads a request's body off its connection into the request, within the body budget (every
// byte is taken from the party's hold before it is read) and at the minimum pace, and refuses
// the bodies whose framing or size cannot be taken.
class BodyReader {
 public:
  struct Outcome {
    std::optional<http::Response>
        refusal;               // the body could not be read, or not all of it: answer this
    bool client_gone = false;  // time-out or closed connection: answer nothing
  };

  BodyReader(beast::tcp_stream& stream, beast::flat_buffer& buffer, const ServeOptions& options,
             http::BodyHold& hold)
      : stream_(stream), buffer_(buffer), options_(options), hold_(hold) {}

  // Framing that another reader could take differently: what follows cannot be trusted to be
  // the next request.
  static std::optional<http::Response> refuse_framing(unsigned version,
                                                      const http::Headers& headers) {
    switch (http::check_framing(version, headers)) {
      case http::Framing::sound:
        return std::nullopt;
      case http::Framing::faulty:
        return http::plain_text(400, "bad request");
      case http::Framing::unsupported_coding:
        return http::plain_text(501, "transfer coding not supported");
    }
    return std::nullopt;
  }

  // A declared body that cannot fit the budget or its party's share of it now: refused before a
  // byte of it is taken.
  static std::optional<http::Response> refuse_unfitting(BodyKind kind,
                                                        std::optional<uint64_t> length,
                                                        const http::BodyHold& hold) {
    if (kind == BodyKind::none || !length) return std::nullopt;
    if (hold.fits(static_cast<std::size_t>(*length))) return std::nullopt;
    return too_many_bodies();
  }

  // The body, once the head has passed every check: "100 Continue" first when the client waits
  // for it, then the body at the server's minimum pace.
  awaitable<Outcome> read(HeadParser& head, const BodyFraming& framing, std::string& body) {
    Outcome outcome;
    if (framing.expects_continue) {
      bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, framing.version};
      stream_.expires_after(options_.write_timeout);
      beast::error_code ec;
      co_await bhttp::async_write(stream_, go_on, asio::redirect_error(use_awaitable, ec));
      if (ec) {
        outcome.client_gone = true;
        co_return outcome;
      }
    }
    const bool form = framing.kind == BodyKind::form;
    BodyPace pace(options_, framing.length);
    // (Two statements, not a conditional expression: GCC 12 mis-handles the lifetime of
    // temporaries in a conditional whose branches both suspend.)
    if (framing.length) {
      outcome = co_await read_sized(*framing.length, form, pace, body);
    } else {
      outcome = co_await read_chunked(head, framing.limit, form, pace, body);
    }
    co_return outcome;
  }

 private:
  // The refusal of a form body whose fields, as far as they have arrived, are too many: it is
  // refused before the rest is read.
  static std::optional<http::Response> refuse_form_so_far(
      const records::FormFieldCounter& counter) {
    if (counter.fields() <= records::kMaxFormFields) return std::nullopt;
    return form_refusal(records::kTooManyFormFields);
  }

  // Takes `n` bytes of the budget for a body. While the room is held, it waits its turn for it:
  // bodies beyond their shares are refused their next bytes, every body must send within a pace
  // window or be dropped, and the bodies that end give their room back. False when refused, or
  // when no room came within the grace and one window.
  awaitable<bool> take(std::size_t n, BodyPace& pace) {
    const auto give_up = BodyPace::Clock::now() + options_.body_grace + options_.body_window;
    std::optional<asio::steady_timer> pause;  // made only when it waits: most takes do not
    for (;;) {
      switch (hold_.take(n)) {
        case http::BodyBudget::Take::taken:
          co_return true;
        case http::BodyBudget::Take::refused:
          co_return false;
        case http::BodyBudget::Take::wait:
          break;
      }
      const auto started = BodyPace::Clock::now();
      if (started >= give_up) co_return false;
      if (!pause) pause.emplace(stream_.get_executor());
      pause->expires_after(kRoomPoll);
      beast::error_code ec;
      co_await pause->async_wait(asio::redirect_error(use_awaitable, ec));
      if (ec) co_return false;
      pace.paused(BodyPace::Clock::now() - started);
    }
  }

  // A body of known length (already checked against the route's limit), read straight into its
  // final buffer. The buffer grows only by what has arrived: a client that announces a large
  // body and sends nothing costs nothing, and one that sends little costs that little. Every
  // byte is taken from the server's body budget first.
  awaitable<Outcome> read_sized(uint64_t length, bool form, BodyPace& pace, std::string& body) {
    Outcome outcome;
    records::FormFieldCounter fields;
    body.clear();
    // Bytes of the body that arrived together with the head.
    const std::size_t early = static_cast<std::size_t>(std::min<uint64_t>(buffer_.size(), length));
    if (early > 0) {
      if (!co_await take(early, pace)) {
        outcome.refusal = too_many_bodies();
        co_return outcome;
      }
      body.append(static_cast<const char*>(buffer_.data().data()), early);
      buffer_.consume(early);
      pace.took(early);
      if (form) fields.add(body);
    }
    // The body is read past the head's buffer: a connection that waits for it keeps none.
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    std::size_t have = early;
    beast::error_code ec;
    while (have < length) {
      if (form) {
        if ((outcome.refusal = refuse_form_so_far(fields))) co_return outcome;
      }
      stream_.expires_at(pace.deadline());
      const std::size_t ready = stream_.socket().available(ec);
      if (ec) break;
      if (ready == 0) {
        // Waits for the next bytes holding nothing for them: one byte, taken once it is here.
        char next = 0;
        const std::size_t n = co_await stream_.async_read_some(
            asio::buffer(&next, 1), asio::redirect_error(use_awaitable, ec));
        if (n == 0) break;
        if (!co_await take(1, pace)) {
          outcome.refusal = too_many_bodies();
          co_return outcome;
        }
        body.push_back(next);
        if (form) fields.add(std::string_view(&next, 1));
        ++have;
        pace.took(1);
        continue;
      }
      // What has arrived already, read in one go.
      const std::size_t block = static_cast<std::size_t>(std::min<uint64_t>(
          {length - have, ready, uint64_t{form ? kFormReadBlock : kBodyReadBlock}}));
      if (!co_await take(block, pace)) {
        outcome.refusal = too_many_bodies();
        co_return outcome;
      }
      body.resize(have + block);
      const std::size_t n = co_await stream_.async_read_some(
          asio::buffer(body.data() + have, block), asio::redirect_error(use_awaitable, ec));
      hold_.give_back(block - n);
      if (form) fields.add(std::string_view(body).substr(have, n));
      have += n;
      pace.took(n);
      body.resize(have);
      if (ec) break;
    }
    if (form && !outcome.refusal) outcome.refusal = refuse_form_so_far(fields);
    outcome.client_gone = !outcome.refusal && have < length;
    co_return outcome;
  }

  // A chunked body, through the parser, under the route's limit; the chunks' data go straight
  // to the body, taken from the budget as they come.
  awaitable<Outcome> read_chunked(HeadParser& head, uint64_t limit, bool form, BodyPace& pace,
                                  std::string& body) {
    Outcome outcome;
    records::FormFieldCounter fields;
    head.body_limit(limit);
    auto on_data = [&](std::uint64_t, beast::string_view data, beast::error_code& ec) {
      if (hold_.take(data.size()) != http::BodyBudget::Take::taken) {
        outcome.refusal = too_many_bodies();
        ec = asio::error::no_buffer_space;
        return std::size_t{0};
      }
      body.append(data.data(), data.size());
      if (form) {
        fields.add(std::string_view(data.data(), data.size()));
        if ((outcome.refusal = refuse_form_so_far(fields))) {
          ec = asio::error::message_size;
          return data.size();
        }
      }
      return data.size();
    };
    head.on_chunk_body(on_data);
    head.eager(true);
    beast::error_code ec;
    while (!head.is_done()) {
      if (buffer_.size() > 0) {
        const std::size_t used = head.put(buffer_.data(), ec);
        buffer_.consume(used);
        pace.took(used);
        if (outcome.refusal) co_return outcome;
        if (ec == bhttp::error::body_limit) {
          outcome.refusal = body_buffer_refusal(413, "length limit exceeded");
          co_return outcome;
        }
        if (ec && ec != bhttp::error::need_more) {
          outcome.refusal = body_buffer_refusal(400, ec.message());
          co_return outcome;
        }
        if (head.is_done()) break;
        if (!ec && used > 0) continue;  // more of what has arrived may parse
        // What the parser leaves is part of a chunk's size line or of the trailer, which it
        // takes only whole and does not bound itself: no longer than a head may be.
        if (buffer_.size() > options_.header_limit) {
          outcome.refusal = body_buffer_refusal(400, "chunk header or trailer too long");
          co_return outcome;
        }
      }
      stream_.expires_at(pace.deadline());
      const std::size_t n = co_await stream_.async_read_some(
          buffer_.prepare(kChunkedReadBlock), asio::redirect_error(use_awaitable, ec));
      buffer_.commit(n);
      if (ec) {
        outcome.client_gone = true;
        co_return outcome;
      }
    }
    co_return outcome;
  }

  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  const ServeOptions& options_;
  http::BodyHold& hold_;
};

class Connection {
 public:
  Connection(tcp::socket socket, std::optional<http::IpAddress> peer,
             std::shared_ptr<Service> service, http::ConnectionSlots::Slot slot)
      : stream_(std::move(socket)),
        peer_(std::move(peer)),
        service_(std::move(service)),
        options_(service_->options),
        slot_(std::move(slot)) {}

  awaitable<void> run() {
    for (;;) {
      bool more = co_await serve_one();
      if (!more) break;
    }
    co_await close();
  }

 private:
  // What reading a request head gave.
  struct HeadOutcome {
    bool complete = false;                  // the head is in the parser
    std::optional<http::Response> refusal;  // answer this, then close
  };

  // One request as it goes through the connection.
  struct Exchange {
    http::Request request;
    unsigned version = 11;
    bool keep_alive = false;
    bool body_pending = false;  // bytes of its body are still to be read
    bool expects_continue = false;
    std::optional<uint64_t> content_length;
    const Route* route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    // Whom the request's work is charged to on the server's pools: its client, in its network.
    Charge charge;
  };

  // Serves one request; false when the connection is to be closed.
  awaitable<bool> serve_one() {
    // An idle connection keeps no more than a head's worth of buffer.
    if (buffer_.size() == 0 && buffer_.capacity() > kHeadReadBlock) buffer_.shrink_to_fit();
    std::optional<HeadParser> parsed(std::in_place);
    HeadParser& head = *parsed;  // until a repeat is kept waiting (below)
    head.header_limit(static_cast<std::uint32_t>(options_.header_limit));
    // The route's limit applies once the route is known; the head alone must not refuse.
    // (An empty optional would compare below every length here, so the largest value it is.)
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    HeadOutcome got = co_await read_head(head);
    if (got.refusal) {
      co_await send(std::move(*got.refusal), 11, false, false);
      co_return false;
    }
    if (!got.complete) co_return false;

    const InFlight counted(*service_->control);
    Exchange x = take_head(head);
    logged_as_ = http::log_request(x.request);
    // Framing that another reader could take differently: what follows cannot be trusted to
    // be the next request.
    if (std::optional<http::Response> refusal =
            BodyReader::refuse_framing(x.version, x.request.headers)) {
      co_await send(std::move(*refusal), x.version, false, false);
      co_return false;
    }
    // A proxy that forwards a client it does not name by its address: the request cannot be
    // told apart from others, nor taken as a client of its own.
    if (x.request.client.empty()) {
      co_await send(http::plain_text(400, "bad request: the forwarded client is not an IP address"),
                    x.version, false, false);
      co_return false;
    }
    // A client past its share of the connections (behind a proxy, known only now).
    std::optional<http::ConnectionSlots::Slot> request_slot;
    if (service_->keys_per_request(peer_)) {
      request_slot = service_->slots.claim(x.request.client);
      if (!request_slot) {
        co_await send(too_many_connections(), x.version, false, false);
        co_return false;
      }
    }

    std::optional<http::Response> answer = refuse_from_head(x);
    if (!answer && x.route->admit) answer = co_await admit(x);
    // Once its admission has found its account, the request and its body are that account's.
    if (!x.request.charged_to.empty()) x.charge.party = x.request.charged_to;
    http::BodyHold hold(*service_->budget,
                        x.request.charged_to.empty() ? x.charge.network : x.request.charged_to);
    if (!answer) answer = BodyReader::refuse_unfitting(x.route->body, x.content_length, hold);
    if (!answer && x.route->body != BodyKind::none) {
      hold.begin(x.content_length ? std::optional<std::size_t>(*x.content_length) : std::nullopt);
    }
    if (!answer && x.body_pending && x.route->body != BodyKind::none) {
      BodyReader reader(stream_, buffer_, options_, hold);
      const BodyFraming framing{x.version, x.expects_continue, x.content_length, x.route->body,
                                x.route->body_limit};
      BodyReader::Outcome read = co_await reader.read(head, framing, x.request.body);
      if (read.client_gone) co_return false;  // nobody left to answer
      answer = std::move(read.refusal);
      x.body_pending = read.refusal.has_value();
    }
    if (!answer) answer = co_await run_handler(x, hold);
    // The body is done with once the answer stands, also while the answer is being sent.
    std::string().swap(x.request.body);
    hold.release();

    // An unread body would be taken for the next request: such a connection ends here, as every
    // connection does once the server stops.
    const bool keep_alive = x.keep_alive && !x.body_pending && !service_->control->stopping.load();
    const bool head_only = x.request.method == http::Method::head;
    bool held_in_turn = true;
    if (const auto wait = asked_wait(*answer, options_.longest_repeat_hold)) {
      // Kept waiting, a repeat holds its answer and its connection, not what was read of it.
      const std::string client = std::move(x.request.client);
      x.request = http::Request{};
      parsed.reset();
      if (buffer_.size() == 0) buffer_.shrink_to_fit();
      held_in_turn = co_await hold_early_repeat(*wait, client);
    }
    // A stop meanwhile ended the wait: the connection ends with this answer.
    const bool go_on = keep_alive && held_in_turn && !service_->control->stopping.load();
    const bool ok = co_await send(std::move(*answer), x.version, go_on, head_only, &x);
    co_return ok&& go_on;
  }

  // A client told to come back later that asks again before that time, on any connection or
  // from any address of a network it was told with, gets the same answer only when the time is
  // up. A crowd that asks again at once would otherwise be refused thousands of times a second,
  // and the processor time those refusals take is the other users' sign-ins' (Argon2) and
  // pages'. A client that waits as asked, or is served, never waits here; the wait holds this
  // connection alone, no worker. False when the repeat could not be kept waiting (its networks or
  // the server keep as many as they may): it is answered at once and its connection closed, so
  // that its next repeat costs a new connection.
  awaitable<bool> hold_early_repeat(std::chrono::milliseconds wait, std::string_view client) {
    const http::ComeBackTimes::Networks networks = client_networks(client);
    const auto left = service_->come_back.left(networks, http::ComeBackTimes::Clock::now());
    bool in_turn = true;
    if (left > http::ComeBackTimes::Clock::duration::zero()) {
      if (std::optional<http::ComeBackTimes::Held> held = service_->come_back.hold(networks)) {
        auto timer = std::make_shared<asio::steady_timer>(
            stream_.get_executor(), std::min<http::ComeBackTimes::Clock::duration>(left, wait));
        HeldRepeats& repeats = service_->control->held;
        if (const std::optional<HeldRepeats::Place> place = repeats.add(timer)) {
          beast::error_code ec;
          co_await timer->async_wait(asio::redirect_error(use_awaitable, ec));
        }
      } else {
        in_turn = false;
      }
    }
    service_->come_back.told(networks, http::ComeBackTimes::Clock::now(), wait);
    co_return in_turn;
  }

  // Reads one request head into `head`; the bytes after it stay in buffer_. The head's text is
  // looked at before the parser takes it: the parser joins folded lines without a word.
  awaitable<HeadOutcome> read_head(HeadParser& head) {
    HeadOutcome outcome;
    stream_.expires_after(options_.header_timeout);
    bool line_taken = false;  // the parser has taken the request line
    for (;;) {
      if (buffer_.size() > 0) {
        std::string_view received(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (http::has_folded_line(received)) {
          outcome.refusal = http::plain_text(400, "bad request: folded header line");
          co_return outcome;
        }
        beast::error_code ec;
        const std::size_t used = head.put(buffer_.data(), ec);
        buffer_.consume(used);
        line_taken = line_taken || used > 0;
        if (!ec && head.is_header_done()) {
          outcome.complete = true;
          co_return outcome;
        }
        if (ec == bhttp::error::header_limit) {
          const bool line_ended =
              line_taken || http::request_line_ended(received, options_.header_limit);
          outcome.refusal = line_ended ? http::plain_text(431, "request header fields too large")
                                       : http::plain_text(414, "URI too long");
          co_return outcome;
        }
        if (ec && ec != bhttp::error::need_more) {
          outcome.refusal = http::plain_text(400, "bad request");
          co_return outcome;
        }
      }
      // A client that goes away or stays silent, also half-way through a head, gets no answer.
      beast::error_code ec;
      const std::size_t n = co_await stream_.async_read_some(
          buffer_.prepare(kHeadReadBlock), asio::redirect_error(use_awaitable, ec));
      buffer_.commit(n);
      if (ec) co_return outcome;
    }
  }

  // The request as the handlers see it, and what the connection needs to know of its head.
  Exchange take_head(const HeadParser& head) const {
    Exchange x;
    const auto& h = head.get();
    x.request.method = method_of(h.method());
    split_target(std::string_view(h.target().data(), h.target().size()), x.request);
    for (const auto& field : h) {
      x.request.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    if (options_.peer_addresses) x.request.peer = peer_;
    x.version = h.version();
    x.keep_alive = h.keep_alive();
    x.body_pending = !head.is_done();
    x.expects_continue = beast::iequals(h[bhttp::field::expect], "100-continue");
    if (auto n = head.content_length()) x.content_length = *n;
    x.request.client = service_->client_of(x.request.headers, x.request.peer).value_or("");
    x.charge = Charge{party_of(x.request), client_network(x.request.client)};
    if (options_.on_forwarded && !service_->forwarded_seen.load(std::memory_order_relaxed) &&
        (x.request.headers.first("x-forwarded-for") || x.request.headers.first("forwarded")) &&
        !service_->forwarded_seen.exchange(true)) {
      options_.on_forwarded(service_->keys_per_request(peer_));
    }
    return x;
  }

  // The refusals the head decides without waiting: no such route or method, the route's own look
  // at the head, the body's type and length. Sets the route when there is one.
  std::optional<http::Response> refuse_from_head(Exchange& x) const {
    Resolution resolution = service_->router->resolve(x.request.method, x.request.path);
    if (resolution.outcome == Resolution::Outcome::not_found) return http::status_only(404);
    if (resolution.outcome == Resolution::Outcome::method_not_allowed) {
      http::Response r = http::status_only(405);
      r.headers.add("Allow", resolution.allow);
      return r;
    }
    x.route = resolution.route;
    x.params = std::move(resolution.params);
    if (x.route->before_body) {
      if (std::optional<http::Response> refusal = x.route->before_body(x.request)) return refusal;
    }
    if (x.route->body == BodyKind::none) return std::nullopt;
    return refuse_body_headers(*x.route, x.request.headers, x.content_length);
  }

  // The route's admission check, which may wait (a session lookup), on the workers.
  awaitable<std::optional<http::Response>> admit(Exchange& x) {
    const Route* route = x.route;
    http::Request* request = &x.request;
    // (A named lambda: GCC 12 destroys a temporary's captures twice across the suspension.)
    auto check = [route, request]() -> std::optional<http::Response> {
      try {
        return route->admit(*request);
      } catch (const std::exception&) {
        return http::status_only(500);
      }
    };
    std::optional<http::Response> refusal =
        co_await on_workers(*service_->runtime.workers, x.charge, check);
    co_return refusal;
  }

  // The handler, where the route says it runs. A form's fields, once parsed, are a second copy
  // of its body: that copy is taken from the budget too before the handler runs.
  awaitable<std::optional<http::Response>> run_handler(Exchange& x, http::BodyHold& hold) {
    if (x.route->body == BodyKind::form &&
        hold.take(x.request.body.size()) != http::BodyBudget::Take::taken) {
      co_return too_many_bodies();
    }
    x.request.path_params = std::move(x.params);
    const Route* route = x.route;
    http::Request* request = &x.request;
    auto run = [route, request] { return answered([&] { return route->handler(*request); }); };
    Work work = route->work;
    if (route->quick_when && route->quick_when(*request)) work = Work::quick;
    std::optional<http::Response> answer;
    switch (work) {
      case Work::quick:
        answer = run();
        break;
      case Work::blocking:
        answer = co_await on_workers(*service_->runtime.workers, x.charge, std::move(run));
        break;
      case Work::bulk: {
        // Decoding a large upload takes the processor for long, also when it is its client's first.
        Charge charge = x.charge;
        charge.known_long = x.request.body.size() >= kLongBody;
        answer = co_await on_workers(*service_->runtime.bulk, charge, std::move(run));
        break;
      }
      case Work::files:
        answer = co_await on_workers(*service_->runtime.files, x.charge, std::move(run));
        break;
    }
    if (answer->later) {
      // The costly rest takes its turn among the work of whom it is charged to (an account,
      // whichever addresses its requests come from). What the work captured (a place among the
      // renders) goes once it has run, on its pool.
      const Charge charge = charge_of(*answer, x);
      FairPool& pool = answer->costly == http::Response::Costly::processor
                           ? *service_->runtime.heavy
                           : *service_->runtime.database;
      // A body sent while it is made whose cost is the database's (the export, the lists) has
      // its first part made in the same turn, unless the client needs a length the body does not
      // know (it is measured first) or asked for the head alone: its beginning and first part
      // are each short. A page's first part is processor work of its own and takes a turn of its
      // own, so that others' pages go between.
      const bool first_part = answer->costly == http::Response::Costly::database &&
                              x.request.method != http::Method::head;
      const unsigned version = x.version;
      auto rest = [later = std::move(answer->later), first_part, version] {
        http::Response made = answered(later);
        if (made.stream && first_part && (version >= 11 || made.stream->length())) {
          made.stream = http::with_first_part(std::move(made.stream));
        }
        return made;
      };
      answer = co_await on_workers(pool, charge, std::move(rest));
    }
    co_return answer;
  }

  // Whom an answer's costly rest is charged to: the party it names, in the request's network.
  static Charge charge_of(const http::Response& answer, const Exchange& x) {
    if (answer.charged_to.empty()) return x.charge;
    return Charge{answer.charged_to, x.charge.network};
  }

  // Ends a write once the client has taken no byte for the write time-out. A write waits for room
  // in the socket, and the system makes room only in large steps (a third of its send buffer,
  // megabytes), so a whole write's time says nothing of a slow reader: every time-out the watch
  // looks whether the socket's queue shrank or a write went on meanwhile, and cancels the write
  // only when neither did.
  class WriteWatch {
   public:
    explicit WriteWatch(Connection& c)
        : state_(std::make_shared<State>(c.stream_.socket(), c.options_.write_timeout)) {
      c.stream_.expires_never();
      state_->unsent = unsent_bytes(state_->socket);
      arm(state_);
    }
    ~WriteWatch() {
      state_->socket = nullptr;
      state_->timer.cancel();
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;
    void wrote() { state_->took = true; }

   private:
    struct State {
      State(tcp::socket& s, std::chrono::milliseconds t)
          : socket(&s), timer(s.get_executor()), timeout(t) {}
      tcp::socket* socket;  // none once the write has ended
      asio::steady_timer timer;
      std::chrono::milliseconds timeout;
      int unsent = 0;
      bool took = false;
    };
    static int unsent_bytes(tcp::socket* socket) {
      int n = 0;
      return ::ioctl(socket->native_handle(), SIOCOUTQ, &n) == 0 ? n : 0;
    }
    // The timer's handler runs on the connection's strand, like the write.
    static void arm(const std::shared_ptr<State>& state) {
      state->timer.expires_after(state->timeout);
      state->timer.async_wait([state](const beast::error_code& ec) {
        if (ec || !state->socket) return;
        const int unsent = unsent_bytes(state->socket);
        if (!state->took && unsent >= state->unsent) {
          beast::error_code ignored;
          state->socket->cancel(ignored);
          return;
        }
        state->took = false;
        state->unsent = unsent;
        arm(state);
      });
    }
    std::shared_ptr<State> state_;
  };

  // Writes all of `data`; the write time-out counts from the last byte the client took.
  awaitable<bool> write_all(std::string_view data) {
    WriteWatch watch(*this);
    beast::error_code ec;
    while (!data.empty()) {
      const std::size_t n = co_await stream_.socket().async_write_some(
          asio::buffer(data.data(), data.size()), asio::redirect_error(use_awaitable, ec));
      if (ec) co_return false;
      watch.wrote();
      data.remove_prefix(n);
    }
    co_return true;
  }

  // Writes a serialized message (or its head alone) piece by piece, the time-out counting from
  // the last byte the client took.
  template <class Message>
  awaitable<bool> write_message(Message& out, bool head_only) {
    bhttp::response_serializer<typename Message::body_type> serializer{out};
    if (head_only) serializer.split(true);
    WriteWatch watch(*this);
    beast::error_code ec;
    while (head_only ? !serializer.is_header_done() : !serializer.is_done()) {
      co_await bhttp::async_write_some(stream_.socket(), serializer,
                                       asio::redirect_error(use_awaitable, ec));
      if (ec) co_return false;
      watch.wrote();
    }
    co_return true;
  }

  template <class Message>
  void set_head(Message& out, http::Response& answer, unsigned version, bool keep_alive) const {
    out.version(version);
    out.result(static_cast<unsigned>(answer.status));
    for (const http::Header& header : answer.headers.items()) {
      if (!is_framing_header(header.name)) out.insert(header.name, header.value);
    }
    if (!out.count(bhttp::field::date))
      out.set(bhttp::field::date, http::http_date(std::time(nullptr)));
    out.keep_alive(keep_alive);
    // An Upgrade header goes with its connection option, so that no proxy passes it on.
    if (answer.headers.first("upgrade")) out.set(bhttp::field::connection, "upgrade");
  }

  // Sends an answer; false when the connection cannot go on.
  // `x`: the request answered, when there was one.
  awaitable<bool> send(http::Response answer, unsigned version, bool keep_alive, bool head_only,
                       const Exchange* x = nullptr) {
    if (answer.stream && x) {
      co_return co_await send_stream(std::move(answer), version, keep_alive, head_only, *x);
    }
    bhttp::response<bhttp::string_body> out;
    set_head(out, answer, version, keep_alive);
    if (!has_no_content(answer.status)) {
      out.body() = std::move(answer.body);
      out.prepare_payload();
    }
    co_return co_await write_message(out, head_only);
  }

  // An answer whose body is made while it is sent: with its length when the stream knows it,
  // else chunked on HTTP/1.1. A client that cannot take chunks (HTTP/1.0) is given the length
  // found before the first byte: an answer ended by closing would look whole when it was cut.
  // Each part is made on the route's pool once the client has taken the one before, so a slow
  // reader holds one part, not the whole body. A body that cannot be completed is cut off
  // without its last chunk (or short of its length): the client sees a broken transfer, and the
  // log says why; one whose first part, made with the answer, failed is not begun (503).
  awaitable<bool> send_stream(http::Response answer, unsigned version, bool keep_alive,
                              bool head_only, const Exchange& x) {
    std::shared_ptr<http::BodyStream> stream = std::move(answer.stream);
    // The parts of an answer charged to an account take their turns among the costly work of all
    // accounts (on the pool its cost says), each among the long jobs: however quick, a crowd's
    // parts leave a thread to others' short requests. Files are read on their own pool, which
    // answers while every worker waits for the database.
    Charge charge = charge_of(answer, x);
    charge.known_long = !answer.charged_to.empty();
    FairPool& pool = !answer.charged_to.empty() ? answer.costly == http::Response::Costly::processor
                                                      ? *service_->runtime.heavy
                                                      : *service_->runtime.database
                     : x.route && x.route->work == Work::files ? *service_->runtime.files
                                                               : *service_->runtime.workers;
    std::optional<uint64_t> length = stream->length();
    const bool chunked = !length && version >= 11;
    if (!length && !chunked && !head_only) {
      auto measure = [stream] { return stream->measure(); };
      Result<std::optional<uint64_t>, std::string> measured =
          co_await on_workers(pool, charge, measure);
      if (!measured) {
        log_line(logged_as_, "answer not sent: ", measured.error());
        co_await send(answer_unavailable(), version, false, false);
        co_return false;
      }
      if (!*measured) {
        co_await send(chunks_required(), version, false, false);
        co_return false;
      }
      length = **measured;
    }
    if (!length && !chunked) keep_alive = false;
    std::string part;
    std::optional<http::BodyStream::Step> first;  // made with the answer
    if (stream->ready()) {
      first = stream->next(part);
      if (*first == http::BodyStream::Step::failed) {
        log_line(logged_as_, "answer not sent: ", stream->failure());
        co_await send(answer_unavailable(), version, false, false);
        co_return false;
      }
    }
    bhttp::response<bhttp::empty_body> out;
    set_head(out, answer, version, keep_alive);
    if (length) out.content_length(*length);
    if (chunked) out.chunked(true);
    if (!co_await write_message(out, true)) co_return false;
    if (head_only) co_return true;
    uint64_t sent = 0;
    for (;;) {
      http::BodyStream::Step step;
      if (first) {
        step = *std::exchange(first, std::nullopt);
      } else {
        part.clear();
        auto make_part = [stream, &part] { return stream->next(part); };
        step = co_await on_workers(pool, charge, make_part);
      }
      if (step == http::BodyStream::Step::failed) {
        log_line(logged_as_,
                 "answer cut off after " + std::to_string(sent) + " bytes: ", stream->failure());
        co_return false;
      }
      if (length && sent + part.size() > *length) {
        log_line(logged_as_, "answer cut off after " + std::to_string(sent) + " bytes: ",
                 "its body came out longer than its length");
        co_return false;
      }
      sent += part.size();
      if (!part.empty()) {
        if (chunked) {
          char size[24];
          const int n = std::snprintf(size, sizeof size, "%zx\r\n", part.size());
          part.insert(0, size, static_cast<std::size_t>(n));
          part += "\r\n";
        }
        if (!co_await write_all(part)) co_return false;
      }
      if (step == http::BodyStream::Step::done) break;
    }
    if (length && sent != *length) {
      log_line(logged_as_, "answer cut off after " + std::to_string(sent) + " bytes: ",
               "its body came out shorter than its length");
      co_return false;
    }
    if (chunked && !co_await write_all("0\r\n\r\n")) co_return false;
    co_return keep_alive;
  }

  // Half-closes, then reads what the client still sends for a short while and at a bounded pace
  // (kDrainTime), so that unread request bytes do not make the system reset the connection before
  // the answer arrives.
  awaitable<void> close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + kDrainTime;
    stream_.expires_at(deadline);
    // Small at first (a crowd of connections may be closing at once), larger for a client that
    // is still sending a body.
    std::vector<char> scratch(2048);
    std::optional<asio::steady_timer> pause;  // made only for a client that sends much
    std::size_t drained = 0;
    while (!ec) {
      const std::size_t n = co_await stream_.async_read_some(
          asio::buffer(scratch), asio::redirect_error(use_awaitable, ec));
      drained += n;
      if (n == scratch.size() && scratch.size() < kDrainReadBlock) scratch.resize(kDrainReadBlock);
      if (ec || drained <= kDrainFree) continue;
      const auto due =
          began + std::chrono::microseconds((drained - kDrainFree) * 1'000'000 / kDrainPerSecond);
      if (due >= deadline) break;
      if (due <= std::chrono::steady_clock::now()) continue;
      if (!pause) pause.emplace(stream_.get_executor());
      pause->expires_at(due);
      co_await pause->async_wait(asio::redirect_error(use_awaitable, ec));
    }
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::IpAddress> peer_;
  std::shared_ptr<Service> service_;
  const ServeOptions& options_;
  http::ConnectionSlots::Slot slot_;
  LogRequest logged_as_;  // the request being answered, as log lines name it
};

awaitable<void> run_connection(std::unique_ptr<Connection> connection) {
  co_await connection->run();
}

// The connection's slot, or none when its client (known before any request unless a proxy
// forwards for many) or the server is at its cap.
std::optional<http::ConnectionSlots::Slot> connection_slot(
    Service& service, const std::optional<http::IpAddress>& peer) {
  if (service.keys_per_request(peer)) return service.slots.open(std::nullopt);
  return service.slots.open(*service.client_of(
      http::Headers{}, service.options.peer_addresses ? peer : std::optional<http::IpAddress>()));
}

// Takes in one accepted connection: it runs on its own strand, or is closed at once when its
// client (or the server) is at its cap, so that a client over its share gets nothing to hold on to.
void take_connection(tcp::socket socket, const std::shared_ptr<Service>& service) {
  beast::error_code ec;
  std::optional<http::IpAddress> peer;
  if (auto endpoint = socket.remote_endpoint(ec); !ec) peer = ip_of(endpoint);
  std::optional<http::ConnectionSlots::Slot> slot = connection_slot(*service, peer);
  if (!slot) {
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  auto executor = socket.get_executor();
  asio::co_spawn(executor,
                 run_connection(std::make_unique<Connection>(std::move(socket), std::move(peer),
                                                             service, std::move(*slot))),
                 asio::detached);
}

// Connections taken in one wake of the accept loop before it waits again: enough to empty a
// burst's backlog quickly, few enough that the thread's other work is not held up long.
constexpr int kAcceptsPerWake = 256;

awaitable<void> accept_loop(std::shared_ptr<Listener::Impl> listener,
                            std::shared_ptr<Service> service) {
  tcp::acceptor& acceptor = listener->acceptor;
  asio::steady_timer pause(acceptor.get_executor());
  // Once woken, the loop accepts what is waiting without a round through the reactor for each
  // connection, in the order they came: a client behind thousands of others' connections is
  // reached in a fraction of the time.
  beast::error_code mode_ec;
  acceptor.non_blocking(true, mode_ec);
  while (true) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()),
                                                        asio::redirect_error(use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) {
      // Out of descriptors or memory: wait instead of spinning, then take the next one.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    take_connection(std::move(socket), service);
    // Would-block (nothing waiting) or an error ends the round; an error comes back to the
    // asynchronous accept above, which waits it out.
    for (int i = 0; i < kAcceptsPerWake && !mode_ec; ++i) {
      tcp::socket next(asio::make_strand(acceptor.get_executor()));
      acceptor.accept(next, ec);
      if (ec) break;
      take_connection(std::move(next), service);
    }
  }
}

}  // namespace

Server serve(Runtime& runtime, Listener listener, std::shared_ptr<const Router> router,
             ServeOptions options) {
  if (!options.body_budget) options.body_budget = std::make_shared<http::BodyBudget>();
  Runtime::Impl& rt = runtime.impl();
  auto control = std::make_shared<Server::State>();
  auto service = std::make_shared<Service>(std::move(router), std::move(options), rt, control);
  // The accept loop runs on a strand of its own, where a stop closes its acceptor.
  auto accepting = asio::make_strand(rt.io);
  std::shared_ptr<Listener::Impl> taken = listener.release();
  control->close_acceptor = [accepting, taken] {
    asio::post(accepting, [taken] {
      beast::error_code ignored;
      taken->acceptor.close(ignored);
    });
  };
  asio::co_spawn(accepting, accept_loop(taken, std::move(service)), asio::detached);
  return Server(std::move(control));
}

}  // namespace quarn::server
