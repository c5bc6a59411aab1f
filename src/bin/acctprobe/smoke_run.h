#pragma once
// One run of acctprobe: the account service started in this process on a loopback port against
// the database of QUARN_DATABASE_URL, and the values the check groups share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "auth/core/auth_state.h"
#include "auth/server/server.h"

namespace quarn::acctprobe {

// Test addresses live under a reserved domain that can never receive mail.
inline constexpr std::string_view kTestDomain = "smoke.quarn-trovik.invalid";

struct SmokeRun {
  std::shared_ptr<auth::AuthState> state;  // shared with the in-process service
  std::string base_url;                    // "http://127.0.0.1:{port}"
  uint32_t suffix = 0;                     // drawn once per run; keeps runs apart

  // "{local part with the suffix in place of {}}@{test domain}", e.g. "smoke_http_{}".
  std::string address(std::string_view local_part_pattern) const;
};

// The service task: the router over the shared state, served on the bound listener with each
// connection's peer address. Returns at once; serving ends when the runtime shuts down.
void serve_in_process(server::Runtime& runtime, server::Listener listener,
                      std::shared_ptr<auth::AuthState> state);

// Start-up (database URL, connect and migrate, suffix, loopback listener, state, service task),
// then the check groups in their fixed order and the final line. Stops the process itself on
// a failed step (status 101) or check (status 1).
void run_smoke(server::Runtime& runtime);

}  // namespace quarn::acctprobe
