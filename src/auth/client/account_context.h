#pragma once
// What the account commands need of the running program: where its files are, how to open the
// system browser, and where their diagnostic lines go. The desktop shell fills it from the
// application handle; tests fill it with their own folders and fakes.
#include <filesystem>
#include <iostream>
#include <optional>

namespace quarn::auth_client {

class BrowserOpener;

struct AccountContext {
  // The application-data folder; none when the path resolver cannot determine it.
  std::optional<std::filesystem::path> data_dir;
  // The folder of the per-user protection key (see token_protection.h).
  std::optional<std::filesystem::path> key_dir;
  BrowserOpener* browser = nullptr;
  std::ostream* diagnostics = &std::cerr;  // the standard-error lines of uploads and syncs
};

}  // namespace quarn::auth_client
