#pragma once
// The source-language families whose entity patterns differ, chosen by extension.
#include <cstdint>
#include <string_view>

namespace quarn::analyzer {

enum class Language : uint8_t { python, javascript, rust, go, jvm, c_family, other };

// Looks at the text after the last '.' of the whole path (the whole path when it has none),
// so a dot in a folder name counts.
Language language_for_path(std::string_view path);

}  // namespace quarn::analyzer
