/*
 * Makes the scan list page in steps. The first call to make() writes the head, each later one a
 * part of the rows, and the last adds the tail. Between calls the object keeps only the frame, the
 * count and its position in the list.
 */
#include "auth/server/scan_list_body.h"

#include <optional>

#include "auth/db/scan_lists.h"
#include "auth/pages/scan_list.h"

namespace quarn::server {

namespace {

class ScanListBody : public SpooledBody {
 public:
  ScanListBody(std::shared_ptr<auth::AuthState> state, records::UserProfile user, pages::Lang lang)
      : state_(std::move(state)), user_(std::move(user)), lang_(lang) {}

 protected:
  Step make(std::string& out) override {
    // An empty frame marks the first call. The count is read just this once, so head and tail show
    // the same number.
    if (!frame_) {
      // A count the database does not give shows as no scans, as a failed list does.
      count_ = db::count_user_scans(*state_->pool, user_.id).value_or(0);
      frame_ = pages::dashboard_shell_parts(user_, "scans", "Scans", "", lang_);
      out += pages::scans_list_head(*frame_, count_, lang_);
      if (count_ > 0) return Step::more;
      out += pages::scans_list_tail(*frame_, count_);
      return Step::done;
    }
    auto rows = db::list_user_scans_after(*state_->pool, user_.id, after_, kScanListPart, mark_);
    if (!rows) {
      failure_ = "scan list: " + rows.error().text();
      return Step::failed;
    }
    // Moves on only after a successful read; the next part starts behind this one.
    after_ = mark_;
    for (const db::ScanSummaryRow& row : *rows) out += pages::scan_row(row, lang_, state_->clock);
    // A full part may not be the last: 400 scans take reads of 200, 200 and 0 rows, 450 take 200,
    // 200 and 50.
    if (rows->size() == kScanListPart) return Step::more;
    out += pages::scans_list_tail(*frame_, count_);
    return Step::done;
  }

 private:
  std::shared_ptr<auth::AuthState> state_;
  records::UserProfile user_;
  pages::Lang lang_;
  std::optional<pages::ShellParts> frame_;
  uint64_t count_ = 0;
  std::optional<db::ScanListMark> after_;
  db::ScanListMark mark_;
};

}  // namespace

std::shared_ptr<http::BodyStream> scan_list_body(std::shared_ptr<auth::AuthState> state,
                                                 records::UserProfile user, pages::Lang lang) {
  return std::make_shared<ScanListBody>(std::move(state), std::move(user), lang);
}

}  // namespace quarn::server
