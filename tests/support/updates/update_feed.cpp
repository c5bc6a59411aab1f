/*
 * Plays an update server for tests: the setters store an offer and a package under one mutex, and
 * answer() reads that state when a request arrives. The package setters build on serve_package(),
 * which resets redirect, hold and body form and wakes waiting downloads, before they change the
 * one field that differs. A held or trickling download waits on the condition variable inside
 * answer(), so the destructor must set the closing flag before it stops the server.
 */
#include "updates/update_feed.h"

#include <cstdio>

#include "json/value.h"

namespace quarn::test {

std::string Offer::to_json() const {
  json::Object o;
  o.set("version", version);
  // Only missing notes drop the key; an empty string is still written.
  if (notes) o.set("notes", *notes);
  o.set("pub_date", "2026-11-01T10:00:00Z");
  o.set("url", url);
  o.set("signature", signature);
  return json::to_json(o);
}

UpdateFeed::UpdateFeed()
    : server_(FakeHttpServer::StreamHandler(
          [this](const ReceivedRequest& r, const FakeHttpServer::Send& send) {
            answer(r, send);
          })) {}

UpdateFeed::~UpdateFeed() {
  {
    std::lock_guard lock(mutex_);
    // Set before stop() because a trickling download waits for this flag alone and would otherwise
    // never return.
    gone_ = true;
  }
  released_.notify_all();
  server_.stop();
}

void UpdateFeed::offer(std::optional<Offer> offer) {
  std::lock_guard lock(mutex_);
  offer_ = std::move(offer);
}

void UpdateFeed::serve_package(std::string bytes, int status, std::string reason) {
  {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
    package_status_ = status;
    package_reason_ = std::move(reason);
    // answer() looks at the location before the status, so one left from an earlier redirect would
    // win over the new package.
    package_location_.clear();
    hold_ = false;
    body_ = Body::whole;
  }
  released_.notify_all();  // a download held back goes on with what is served now
}

void UpdateFeed::redirect_package(std::string location) {
  // Called before locking, since serve_package() takes the same non-recursive mutex.
  serve_package("", 302, "Found");
  std::lock_guard lock(mutex_);
  package_location_ = std::move(location);
}

void UpdateFeed::hold_package() {
  serve_package("");
  std::lock_guard lock(mutex_);
  hold_ = true;
}

void UpdateFeed::serve_chunked_package(std::string bytes) {
  serve_package(std::move(bytes));
  std::lock_guard lock(mutex_);
  body_ = Body::chunked;
}

void UpdateFeed::trickle_package(std::string bytes) {
  serve_package(std::move(bytes));
  std::lock_guard lock(mutex_);
  body_ = Body::trickle;
}

void UpdateFeed::cut_package(std::string bytes) {
  serve_package(std::move(bytes));
  std::lock_guard lock(mutex_);
  body_ = Body::cut;
}

std::string UpdateFeed::endpoint() const {
  // The placeholders stay literal here; answer() matches only the "/updates/" prefix, so whatever
  // replaces them gets the same offer.
  return server_.base_url() + "/updates/{{target}}-{{arch}}/{{current_version}}";
}

std::string UpdateFeed::package_url() const { return server_.base_url() + "/package"; }

void UpdateFeed::answer(const ReceivedRequest& request, const FakeHttpServer::Send& send) {
  std::unique_lock lock(mutex_);
  if (request.path().starts_with("/updates/")) {
    if (!offer_) {
      send(http_answer(204, "No Content", "", {}, ""));
    } else {
      send(http_answer(200, "OK", offer_->to_json()));
    }
    return;
  }
  if (request.path() != "/package") {
    send(http_answer(404, "Not Found", "", {}, ""));
    return;
  }
  // Waiting releases the mutex, which lets a setter change the state; the fields below are read
  // after waking, so a held download gets the new package.
  released_.wait(lock, [&] { return !hold_ || gone_; });
  if (!package_location_.empty()) {
    send(http_answer(package_status_, package_reason_, "", {"Location: " + package_location_}, ""));
  } else if (package_status_ != 200) {
    send(http_answer(package_status_, package_reason_, "", {}, ""));
  } else if (body_ == Body::whole) {
    send(http_answer(200, "OK", package_, {}, "application/octet-stream"));
  } else if (body_ == Body::chunked) {
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    constexpr size_t kChunk = 1000;
    // 2500 bytes become chunks of 1000, 1000 and 500, with the hexadecimal sizes 3e8, 3e8 and 1f4.
    // An empty package skips the loop and sends only the closing zero chunk.
    for (size_t at = 0; at < package_.size(); at += kChunk) {
      std::string_view chunk = std::string_view(package_).substr(at, kChunk);
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      answer += size;
      answer += chunk;
      answer += "\r\n";
    }
    send(answer + "0\r\n\r\n");
  } else if (body_ == Body::cut) {
    std::string whole = http_answer(200, "OK", package_, {}, "application/octet-stream");
    // Drops the last half, rounded down: of 5 bytes, 3 are sent. A one-byte package would go out
    // whole.
    send(std::string_view(whole).substr(0, whole.size() - package_.size() / 2));
  } else {
    std::string head = http_answer(200, "OK", package_, {}, "application/octet-stream");
    // Keeps the headers and one body byte, so the package must not be empty.
    head.resize(head.size() - package_.size() + 1);
    send(head);
    released_.wait(lock, [&] { return gone_; });
  }
}

}  // namespace quarn::test
