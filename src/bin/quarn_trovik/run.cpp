#include "bin/quarn_trovik/run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "context/application_context.h"
#include "desktop/startup.h"
#include "embedded_assets/embedded_assets.h"

namespace quarn::trovik_main {

void run(std::function<std::unique_ptr<shell::AppBuilder>()> create_builder) {
  desktop::StartupParts parts;
  parts.create_context = [] {
    return app_context::create_application_context(app_embedded_assets::embedded_asset_table(),
                                                   app_embedded_assets::embedded_window_icon());
  };
  parts.create_builder = std::move(create_builder);
  parts.services =
      desktop::DesktopServices{std::make_shared<desktop::Runtime>(),
                               desktop::make_account_commands(), desktop::engine_jobs()};
  int code = desktop::start(std::move(parts), std::cerr);
  // Analyses and uploads still running are abandoned, not joined: the process ends here, without
  // running destructors that such threads might still be using.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quarn::trovik_main
