/*
 * Turns URL-encoded text into typed records in two stages. The text is first counted, then split
 * and decoded into name/value pairs; a read_form_record specialisation then hands those pairs,
 * with a table of names and member pointers, to one matching loop shared by all the records. The
 * type of each member pointer decides whether its field is required, so making a record's member
 * std::optional is enough to make its field optional.
 */
#include "auth/records/form_records.h"

#include <array>
#include <variant>

#include "common/utf8.h"

namespace quarn::records {

namespace {

// The -1 lets percent_decode tell a non-digit from the digit 0 before it combines two values.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 is checked only after decoding, because one character may be spread over several escapes:
// %C3 and %A9 are valid only together.
std::string decode_text(std::string_view raw) {
  std::string bytes = percent_decode(raw, true);
  return is_valid_utf8(bytes) ? bytes : utf8_lossy(bytes);
}

template <class Record>
struct Field {
  std::string_view name;
  // The alternative held doubles as the required flag: a plain string must be sent, an optional
  // one may be absent.
  std::variant<std::string Record::*, std::optional<std::string> Record::*> member;
};

template <class Record, std::size_t N>
Result<Record, std::string> read_fields(const FormPairs& pairs,
                                        const std::array<Field<Record>, N>& fields) {
  Record record{};
  std::array<bool, N> seen{};
  for (const auto& [name, value] : pairs) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != name) continue;
      if (seen[i]) return err("duplicate field `" + name + "`");
      // Marked whatever the value is, so "state=" satisfies a required field with an empty string.
      seen[i] = true;
      // A structured binding is captured through an init-capture: clang 14 cannot capture one.
      std::visit([&, &value = value](auto member) { record.*member = value; }, fields[i].member);
      break;
    }
  }
  // Runs once all pairs are placed, so a duplicate is reported ahead of a missing field.
  for (std::size_t i = 0; i < N; ++i) {
    bool required = std::holds_alternative<std::string Record::*>(fields[i].member);
    if (required && !seen[i]) return err("missing field `" + std::string(fields[i].name) + "`");
  }
  return record;
}

// Members is deduced for each pair by itself, so one table can mix plain and optional members, and
// the size of the pack gives N.
template <class Record, class... Members>
Result<Record, std::string> read(const FormPairs& pairs,
                                 std::pair<const char*, Members>... fields) {
  return read_fields<Record>(pairs, std::array<Field<Record>, sizeof...(Members)>{
                                        Field<Record>{fields.first, fields.second}...});
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs both digits inside the text: a final "%4" fails the bound below and is
    // copied as it stands.
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // For %2B this gives 2 * 16 + 11 = 43, a '+'. Output is not scanned again, so it stays a
      // plus and does not become a space.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

FormPairs parse_urlencoded(std::string_view text) {
  FormPairs pairs;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    // Splitting comes before decoding, so an escaped separator remains data: "a=1%262" is one pair
    // with the value "1&2".
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first '=' divides: "a=b=c" has the value "b=c".
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode_text(name), decode_text(value));
  }
  return pairs;
}

// Keeps its state between calls, so a field cut across two parts counts once: "a=" leaves a piece
// open, and "1&b" then completes it and opens another, making two.
void FormFieldCounter::add(std::string_view text) {
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) {
      open_ = true;
      return;
    }
    // An '&' at the very start of a part still ends a field if an earlier part left one open;
    // otherwise the piece is empty and not counted.
    if (amp > 0 || open_) ++complete_;
    open_ = false;
    text.remove_prefix(amp + 1);
  }
}

Result<FormPairs, std::string> parse_form_fields(std::string_view text) {
  FormFieldCounter counter;
  counter.add(text);
  // Exactly 64 fields pass and 65 are refused; the count itself allocates nothing per field.
  if (counter.fields() > kMaxFormFields) return err(std::string(kTooManyFormFields));
  return parse_urlencoded(text);
}

template <>
Result<NameForm, std::string> read_form_record(const FormPairs& p) {
  return read<NameForm>(p, std::pair{"display_name", &NameForm::display_name});
}

template <>
Result<ApproveForm, std::string> read_form_record(const FormPairs& p) {
  return read<ApproveForm>(p, std::pair{"state", &ApproveForm::state});
}

template <>
Result<LoginQuery, std::string> read_form_record(const FormPairs& p) {
  return read<LoginQuery>(p, std::pair{"state", &LoginQuery::state},
                          std::pair{"other", &LoginQuery::other});
}

template <>
Result<RegisterForm, std::string> read_form_record(const FormPairs& p) {
  return read<RegisterForm>(p, std::pair{"email", &RegisterForm::email},
                            std::pair{"password", &RegisterForm::password},
                            std::pair{"display_name", &RegisterForm::display_name},
                            std::pair{"state", &RegisterForm::state});
}

template <>
Result<LoginForm, std::string> read_form_record(const FormPairs& p) {
  return read<LoginForm>(p, std::pair{"email", &LoginForm::email},
                         std::pair{"password", &LoginForm::password},
                         std::pair{"state", &LoginForm::state});
}

template <>
Result<TokenQuery, std::string> read_form_record(const FormPairs& p) {
  return read<TokenQuery>(p, std::pair{"token", &TokenQuery::token});
}

template <>
Result<ForgotForm, std::string> read_form_record(const FormPairs& p) {
  return read<ForgotForm>(p, std::pair{"email", &ForgotForm::email});
}

template <>
Result<ResetForm, std::string> read_form_record(const FormPairs& p) {
  return read<ResetForm>(p, std::pair{"token", &ResetForm::token},
                         std::pair{"password", &ResetForm::password});
}

template <>
Result<DeleteForm, std::string> read_form_record(const FormPairs& p) {
  return read<DeleteForm>(p, std::pair{"confirmation", &DeleteForm::confirmation});
}

template <>
Result<LanguageForm, std::string> read_form_record(const FormPairs& p) {
  return read<LanguageForm>(p, std::pair{"lang", &LanguageForm::lang},
                            std::pair{"to", &LanguageForm::to});
}

// With all three members optional, an empty query still gives a record with nothing set; only a
// repeated name fails.
template <>
Result<GoogleCallback, std::string> read_form_record(const FormPairs& p) {
  return read<GoogleCallback>(p, std::pair{"code", &GoogleCallback::code},
                              std::pair{"state", &GoogleCallback::state},
                              std::pair{"error", &GoogleCallback::error});
}

}  // namespace quarn::records
