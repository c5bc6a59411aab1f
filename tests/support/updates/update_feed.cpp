#include "updates/update_feed.h"

#include "json/value.h"

namespace quarn::test {

std::string Offer::to_json() const {
  json::Object o;
  o.set("version", version);
  if (notes) o.set("notes", *notes);
  o.set("pub_date", "2026-11-01T10:00:00Z");
  o.set("url", url);
  o.set("signature", signature);
  return json::to_json(o);
}

UpdateFeed::UpdateFeed() : server_([this](const ReceivedRequest& r) { return answer(r); }) {}

UpdateFeed::~UpdateFeed() {
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
  server_.stop();
}

void UpdateFeed::offer(std::optional<Offer> offer) {
  std::lock_guard lock(mutex_);
  offer_ = std::move(offer);
}

void UpdateFeed::serve_package(std::string bytes, int status, std::string reason) {
  std::lock_guard lock(mutex_);
  package_ = std::move(bytes);
  package_status_ = status;
  package_reason_ = std::move(reason);
  package_location_.clear();
  hold_ = false;
}

void UpdateFeed::redirect_package(std::string location) {
  serve_package("", 302, "Found");
  std::lock_guard lock(mutex_);
  package_location_ = std::move(location);
}

void UpdateFeed::hold_package() {
  serve_package("");
  std::lock_guard lock(mutex_);
  hold_ = true;
}

std::string UpdateFeed::endpoint() const {
  return server_.base_url() + "/updates/{{target}}-{{arch}}/{{current_version}}";
}

std::string UpdateFeed::package_url() const { return server_.base_url() + "/package"; }

std::string UpdateFeed::answer(const ReceivedRequest& request) {
  std::unique_lock lock(mutex_);
  if (request.path().starts_with("/updates/")) {
    if (!offer_) return http_answer(204, "No Content", "", {}, "");
    return http_answer(200, "OK", offer_->to_json());
  }
  if (request.path() == "/package") {
    released_.wait(lock, [&] { return !hold_; });
    if (!package_location_.empty()) {
      return http_answer(package_status_, package_reason_, "", {"Location: " + package_location_},
                         "");
    }
    if (package_status_ != 200) return http_answer(package_status_, package_reason_, "", {}, "");
    return http_answer(200, "OK", package_, {}, "application/octet-stream");
  }
  return http_answer(404, "Not Found", "", {}, "");
}

}  // namespace quarn::test
