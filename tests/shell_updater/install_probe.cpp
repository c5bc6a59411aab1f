// install_probe ENDPOINT PUBKEY PROGRAM_FILE CUT_AT_BYTES: installs what the feed at ENDPOINT
// offers over PROGRAM_FILE (installed as version 0.1.0), in a process that the first write
// making a file larger than CUT_AT_BYTES kills (SIGXFSZ), as a signal would end an install
// part-way. Exits 0 when the install ended, 1 with its error on standard error.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "json/value.h"
#include "shell_updater/updater.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  rlimit cut{};
  ::getrlimit(RLIMIT_FSIZE, &cut);
  cut.rlim_cur = std::strtoull(argv[4], nullptr, 10);
  ::setrlimit(RLIMIT_FSIZE, &cut);
  ::signal(SIGXFSZ, SIG_DFL);

  namespace updater = quarn::shell_updater;
  quarn::json::Object settings;
  settings.set("endpoints", quarn::json::Value::Array{std::string(argv[1])});
  settings.set("pubkey", std::string(argv[2]));
  updater::Installation installation;
  installation.current_version = quarn::shell::SemVer::parse("0.1.0").value();
  installation.program_file = argv[3];
  auto built = updater::Updater::build(settings, installation);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  auto offered = built->check();
  if (!offered || !*offered) {
    std::fprintf(stderr, "%s\n", offered ? "nothing offered" : offered.error().c_str());
    return 1;
  }
  quarn::Status installed = built->download_and_install(**offered);
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  return 0;
}
