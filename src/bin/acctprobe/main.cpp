// acctprobe: starts the account service in this process against the database named by
// QUARN_DATABASE_URL and checks it end to end. Exit status: 0 all checks passed, 1 a check
// failed, 101 the run could not be carried out.
#include <memory>

#include "auth/server/server.h"
#include "bin/acctprobe/probe_output.h"
#include "bin/acctprobe/smoke_run.h"

int main() {
  auto runtime = quarn::server::Runtime::create();
  if (!runtime) quarn::acctprobe::stop("Failed building the Runtime", runtime.error());
  quarn::acctprobe::run_smoke(*runtime.value());
  runtime.value()->shutdown();
  return 0;
}
