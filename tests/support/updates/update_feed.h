#pragma once
// The account service's update feed as the updater meets it, on a loopback port: GET /updates/...
// answers the current offer (or 204), GET /package the package bytes (or a chosen status).
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_client/fake_http_server.h"

namespace quarn::test {

struct Offer {
  std::string version;
  std::optional<std::string> notes;  // none: the key is left out
  std::string url;
  std::string signature;

  std::string to_json() const;  // with pub_date
};

class UpdateFeed {
 public:
  UpdateFeed();
  ~UpdateFeed();  // a package held back is let go first

  // What the feed answers from now on: the offer, or 204 without one.
  void offer(std::optional<Offer> offer);
  // What GET /package answers: 200 with these bytes, or `status` with `reason` and no body.
  // Downloads held back (hold_package) go on with it.
  void serve_package(std::string bytes, int status = 200, std::string reason = "OK");
  // GET /package answers 302 with this Location.
  void redirect_package(std::string location);
  // GET /package sends nothing at all until another package is served or the feed goes.
  void hold_package();
  // GET /package answers 200 with these bytes in chunks (no length announced).
  void serve_chunked_package(std::string bytes);
  // GET /package announces these bytes, sends the first of them, then nothing more until the
  // feed goes: a download that trickles on.
  void trickle_package(std::string bytes);
  // GET /package announces these bytes, sends half of them and closes the connection.
  void cut_package(std::string bytes);

  // The endpoint template a build would carry, on this server.
  std::string endpoint() const;
  std::string package_url() const;
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }

 private:
  void answer(const ReceivedRequest& request, const FakeHttpServer::Send& send);

  mutable std::mutex mutex_;
  std::optional<Offer> offer_;
  std::string package_;
  int package_status_ = 404;
  std::string package_reason_ = "Not Found";
  std::string package_location_;
  bool hold_ = false;
  bool gone_ = false;  // the feed is going: nothing is held back any longer
  enum class Body { whole, chunked, trickle, cut } body_ = Body::whole;
  std::condition_variable released_;
  FakeHttpServer server_;  // last: stopped before the state it reads goes
};

}  // namespace quarn::test
