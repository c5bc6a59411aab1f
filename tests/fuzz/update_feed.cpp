// The update feed as both sides read it: the service's manifest and its offer for an asking
// program; the program's reading of the feed's answer, the offered version, the minisign
// signature (against the key the seeds were signed with) and its trusted comment, and the key
// text itself. The input is pieces between markers: the feed's answer, a signature (used when
// the answer names none) that also serves as trusted comment, key and manifest, then the
// package's bytes.
#include "auth/server/update_feed.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "auth/records/release_manifest.h"
#include "common/unique_fd.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "shell_updater/minisign.h"
#include "shell_updater/signed_release.h"
#include "shell_updater/updater.h"
#include "shell_updater/version_order.h"
#include "update_feed_key.h"

namespace quarn::fuzz::update_feed {

using namespace shell_updater;

const shell::SemVer kInstalled{0, 1, 0, "", ""};
constexpr ReleaseTarget kTarget{"quarn_trovik", "linux-x86_64"};

void judge_version(std::string_view text) {
  auto offered = parse_offered_version(text);
  if (!offered) return;
  QUARN_FUZZ_EXPECT(compare_versions(*offered, *offered) == 0);
  const int order = compare_versions(*offered, kInstalled);
  QUARN_FUZZ_EXPECT((order > 0) == (compare_versions(kInstalled, *offered) < 0));
  auto again = shell::SemVer::parse(offered->text());
  QUARN_FUZZ_EXPECT(again.ok() && compare_versions(*again, *offered) == 0);
}

void check_signature(const MinisignPublicKey& key, std::string_view signature,
                     std::string_view version, std::string_view package) {
  auto read = MinisignSignature::read(key, signature);
  const auto verified = verify_minisign(key, signature, package);
  if (!read) {
    QUARN_FUZZ_EXPECT(!verified);
    return;
  }
  const Status comment = read->check_comment();
  const Status data = read->check_data(package);
  // The whole check passes exactly when both of its parts do, and gives the comment they bind.
  QUARN_FUZZ_EXPECT(verified.ok() == (comment.ok() && data.ok()));
  if (verified) QUARN_FUZZ_EXPECT(*verified == read->trusted_comment());
  // The package checked from a file, a part at a time, as an install checks it.
  const UniqueFd file(::memfd_create("package", MFD_CLOEXEC));
  QUARN_FUZZ_EXPECT(file.valid());
  QUARN_FUZZ_EXPECT(::write(file.get(), package.data(), package.size()) ==
                    static_cast<ssize_t>(package.size()));
  QUARN_FUZZ_EXPECT(::lseek(file.get(), 0, SEEK_SET) == 0);
  QUARN_FUZZ_EXPECT(read->check_file(file.get()).ok() == data.ok());
  static_cast<void>(check_signed_release(read->trusted_comment(), kTarget, version, kInstalled));
}

QUARN_FUZZ_TARGET(update_feed) {
  FuzzInput input(data, size);
  const std::string_view answer = input.piece();
  const std::string_view other = input.piece();
  const std::string_view package = input.take_rest();

  // The service: its manifest and the offer it makes.
  auto manifest = quarn::records::read_release_file(other);
  const std::optional<quarn::records::ReleaseFile> loaded =
      manifest ? std::optional(std::move(manifest).value()) : std::nullopt;
  static_cast<void>(server::update_offer_for(loaded, "linux-x86_64", answer));
  static_cast<void>(server::parse_version(answer));

  // The program: the feed's answer, then what it offers.
  static const MinisignPublicKey key = read_public_key(kSeedSigningKey).value();
  auto offer = read_offer(answer);
  if (offer) {
    judge_version(offer->version);
    check_signature(key, offer->signature, offer->version, package);
  } else {
    check_signature(key, other, "0.2.0", package);
  }
  judge_version(other);
  static_cast<void>(check_signed_release(other, kTarget, "0.2.0", kInstalled));
  static_cast<void>(read_public_key(other));
  return 0;
}

}  // namespace quarn::fuzz::update_feed
