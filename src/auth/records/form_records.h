#pragma once
// The website's URL-encoded form bodies and query strings, each read into a record of its own
// before the handler runs. Fields are texts taken as sent: nothing is trimmed or checked here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace quarn::records {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes (a '%' not followed by two hex digits stays as it is); with
// `plus_is_space` a '+' becomes a space. The result is bytes, not checked for UTF-8.
std::string percent_decode(std::string_view text, bool plus_is_space);

// Splits application/x-www-form-urlencoded text at '&' into name/value pairs in arrival order
// (empty pieces skipped, a piece without '=' has the empty value), decodes both sides and
// replaces invalid UTF-8 with U+FFFD.
FormPairs parse_urlencoded(std::string_view text);

// The most fields a form or query may have. The largest of the service's forms has four; a
// body of a few megabytes could otherwise hold a million pairs, each costing far more memory
// and time than its bytes.
inline constexpr std::size_t kMaxFormFields = 64;
inline constexpr std::string_view kTooManyFormFields = "more than 64 fields";

// Counts the fields of form text that arrives in parts, as parse_urlencoded would split it.
class FormFieldCounter {
 public:
  void add(std::string_view text);
  std::size_t fields() const { return complete_ + (open_ ? 1 : 0); }

 private:
  std::size_t complete_ = 0;
  bool open_ = false;  // the last piece has begun and is not empty
};

// parse_urlencoded, refusing text of more than kMaxFormFields fields before any pair is built.
Result<FormPairs, std::string> parse_form_fields(std::string_view text);

struct NameForm {
  std::string display_name;
};
struct ApproveForm {
  std::string state;
};
struct LoginQuery {
  std::optional<std::string> state;
  std::optional<std::string> other;
};
struct RegisterForm {
  std::string email;
  std::string password;
  std::optional<std::string> display_name;
  std::string state;
};
struct LoginForm {
  std::string email;
  std::string password;
  std::string state;
};
struct TokenQuery {
  std::optional<std::string> token;
};
struct ForgotForm {
  std::string email;
};
struct ResetForm {
  std::string token;
  std::string password;
};
struct DeleteForm {
  std::string confirmation;
};
struct LanguageForm {
  std::string lang;
  std::optional<std::string> to;
};
struct GoogleCallback {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

// Reads one record from decoded pairs. Names match exactly; unknown names are skipped; the
// first repeat of a field ends reading with "duplicate field `name`"; afterwards the first
// absent required field, in declaration order, gives "missing field `name`".
template <class Record>
Result<Record, std::string> read_form_record(const FormPairs& pairs);

template <>
Result<NameForm, std::string> read_form_record(const FormPairs&);
template <>
Result<ApproveForm, std::string> read_form_record(const FormPairs&);
template <>
Result<LoginQuery, std::string> read_form_record(const FormPairs&);
template <>
Result<RegisterForm, std::string> read_form_record(const FormPairs&);
template <>
Result<LoginForm, std::string> read_form_record(const FormPairs&);
template <>
Result<TokenQuery, std::string> read_form_record(const FormPairs&);
template <>
Result<ForgotForm, std::string> read_form_record(const FormPairs&);
template <>
Result<ResetForm, std::string> read_form_record(const FormPairs&);
template <>
Result<DeleteForm, std::string> read_form_record(const FormPairs&);
template <>
Result<LanguageForm, std::string> read_form_record(const FormPairs&);
template <>
Result<GoogleCallback, std::string> read_form_record(const FormPairs&);

}  // namespace quarn::records
