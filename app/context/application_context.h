#pragma once
// The built-in description of the desktop program that the shell opens its window from.
#include "shell/app_context.h"

namespace quarn::app_context {

inline constexpr const char* kIdentifier = "com.quarn.trovik";
inline constexpr const char* kProductName = "Quarn Trovik";
inline constexpr const char* kVersion = "0.1.0";

// Every value is built in; nothing is read from disk or the environment.
shell::AppContext create_application_context(shell::AssetTable assets,
                                             std::span<const unsigned char> window_icon = {});

}  // namespace quarn::app_context
