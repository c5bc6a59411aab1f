/*
 * Runs the smoke test from start-up to clean-up. run_smoke connects to the database, starts the
 * service on a loopback port and calls the check groups one after another. The groups and the
 * service work on the same AuthState, so accounts made by direct calls are also visible to served
 * requests. A failed step or check ends the process at once, so clean_up is reached only after
 * every check has passed.
 */
#include "bin/acctprobe/smoke_run.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "auth/core/account_deletion.h"
#include "auth/core/service_config.h"
#include "auth/db/schema.h"
#include "auth/server/build_router.h"
#include "bin/acctprobe/check_groups.h"
#include "bin/acctprobe/probe_output.h"
#include "common/random.h"
#include "common/utf8.h"

namespace quarn::acctprobe {

// With suffix 42, "smoke_{}" gives the local part "smoke_42". Only the first {} is replaced, and a
// pattern without one is kept as it is.
std::string SmokeRun::address(std::string_view local_part_pattern) const {
  std::string local(local_part_pattern);
  if (std::size_t slot = local.find("{}"); slot != std::string::npos) {
    local.replace(slot, 2, std::to_string(suffix));
  }
  return local + "@" + std::string(kTestDomain);
}

void serve_in_process(server::Runtime& runtime, server::Listener listener,
                      std::shared_ptr<auth::AuthState> state) {
  server::serve(runtime, std::move(listener), server::build_router(std::move(state)),
                server::ServeOptions{.peer_addresses = true});
}

namespace {

uint32_t draw_suffix() {
  std::array<uint8_t, 4> bytes{};
  fill_random(bytes);
  // Joins the bytes lowest first: 1, 2, 0, 0 gives 1 + 2 * 256 = 513. Each is widened before its
  // shift, so the top byte does not run into the sign bit of an int.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// The accounts the checks left behind. The deletion group has already removed the Google-only
// and the confirmation accounts.
void clean_up(const SmokeRun& run) {
  // A group that leaves a new kind of account behind needs its pattern added here.
  for (std::string_view local_part :
       {"smoke_{}", "smoke_http_{}", "smoke_web_{}", "smoke_link_{}", "smoke_reset_{}"}) {
    auth::delete_user_by_email(*run.state, run.address(local_part));
  }
}

}  // namespace

void run_smoke(server::Runtime& runtime) {
  const char* url = std::getenv("QUARN_DATABASE_URL");
  if (!url || !is_valid_utf8(url))
    stop("set QUARN_DATABASE_URL to the quarn_trovik connection string");

  std::shared_ptr<db::Pool> pool = need(db::connect_and_migrate(url), "connect + migrate",
                                        [](const db::Error& e) { return e.text(); });

  SmokeRun run;
  run.suffix = draw_suffix();
  // Port 0 lets the system pick a free one, so the real number has to be read back before base_url
  // can be built.
  server::Listener listener = need(server::bind_listener(runtime, "127.0.0.1", 0), "bind loopback");
  uint16_t port = listener.port();
  if (port == 0) stop("could not read the bound loopback address");
  run.base_url = "http://127.0.0.1:" + std::to_string(port);

  // No Google client, mail server or legal block. With this public URL the service sets
  // cookies without Secure and keys its attempt limiter by the peer address.
  auth::ServiceConfig config;
  config.public_url = run.base_url;
  run.state = auth::AuthState::create(std::move(config), std::move(pool));
  serve_in_process(runtime, std::move(listener), run.state);

  core_session_group(run);
  browser_form_group(run);
  website_cookie_group(run);
  google_linking_group(run);
  const RecoveryAccounts recovery = password_reset_group(run);
  const db::UserRow verify_user = address_confirmation_group(run, recovery);
  data_export_group(run, verify_user);
  account_deletion_group(run, verify_user, recovery.google_only);
  rate_limiting_group(run);

  clean_up(run);
  std::fputs("\nAll checks passed. Cleaned up test users.\n", stdout);
  std::fflush(stdout);
}

}  // namespace quarn::acctprobe
