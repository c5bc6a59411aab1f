#pragma once
// application/x-www-form-urlencoded text, as browsers write it: a blank becomes '+', and every
// byte outside ALPHA / DIGIT / "*-._" is percent-encoded with upper-case hex digits.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::http_client {

using FormFields = std::vector<std::pair<std::string, std::string>>;

void append_form_encoded(std::string& out, std::string_view text);
std::string form_encode(std::string_view text);
// "k1=v1&k2=v2" in the order given.
std::string form_encode_fields(const FormFields& fields);

}  // namespace quarn::http_client
