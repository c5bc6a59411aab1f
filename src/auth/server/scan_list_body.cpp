#include "auth/server/scan_list_body.h"

#include <optional>

#include "auth/db/scan_lists.h"
#include "auth/pages/scan_list.h"

namespace quarn::http {

namespace {

class ScanListBody : public SpooledBody {
 public:
  ScanListBody(std::shared_ptr<auth::AuthState> state, auth::UserProfile user, pages::Lang lang)
      : state_(std::move(state)), user_(std::move(user)), lang_(lang) {}

 protected:
  Step make(std::string& out) override {
    if (!frame_) {
      // A count the database does not give shows as no scans, as a failed list does.
      count_ = auth::count_user_scans(*state_->pool, user_.id).value_or(0);
      frame_ = pages::dashboard_shell_parts(user_, "scans", "Scans", "", lang_);
      out += pages::scans_list_head(*frame_, count_, lang_);
      if (count_ > 0) return Step::more;
      out += pages::scans_list_tail(*frame_, count_);
      return Step::done;
    }
    auto rows = auth::list_user_scans_after(*state_->pool, user_.id, after_, kScanListPart, mark_);
    if (!rows) {
      failure_ = "scan list: " + rows.error().text();
      return Step::failed;
    }
    after_ = mark_;
    for (const auth::ScanSummaryRow& row : *rows) out += pages::scan_row(row, lang_, state_->clock);
    if (rows->size() == kScanListPart) return Step::more;
    out += pages::scans_list_tail(*frame_, count_);
    return Step::done;
  }

 private:
  std::shared_ptr<auth::AuthState> state_;
  auth::UserProfile user_;
  pages::Lang lang_;
  std::optional<pages::ShellParts> frame_;
  uint64_t count_ = 0;
  std::optional<auth::ScanListMark> after_;
  auth::ScanListMark mark_;
};

}  // namespace

std::shared_ptr<BodyStream> scan_list_body(std::shared_ptr<auth::AuthState> state,
                                           auth::UserProfile user, pages::Lang lang) {
  return std::make_shared<ScanListBody>(std::move(state), std::move(user), lang);
}

}  // namespace quarn::http
