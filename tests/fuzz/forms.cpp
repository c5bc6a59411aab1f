// URL-encoded forms and query strings as the service reads them: the pairs, the field count
// taken while a body arrives in parts (which must count what the parse then finds), every form
// and query record, and the percent-decoded path segments. The input is two bytes that say
// where the text is cut into three parts, then the text.
#include <string>

#include "auth/records/form_records.h"
#include "auth/server/extract.h"
#include "common/utf8.h"
#include "fuzz_input.h"
#include "fuzz_target.h"

namespace quarn::fuzz::forms {

template <class... Records>
void read_records(const quarn::records::FormPairs& pairs) {
  (static_cast<void>(quarn::records::read_form_record<Records>(pairs)), ...);
}

QUARN_FUZZ_TARGET(forms) {
  FuzzInput input(data, size);
  const uint8_t first_cut = input.u8();
  const uint8_t second_cut = input.u8();
  const std::string_view text = input.take_rest();

  const quarn::records::FormPairs pairs = quarn::records::parse_urlencoded(text);
  for (const auto& [name, value] : pairs) {
    QUARN_FUZZ_EXPECT(is_valid_utf8(name) && is_valid_utf8(value));
  }
  auto fields = quarn::records::parse_form_fields(text);
  QUARN_FUZZ_EXPECT(fields.ok() == (pairs.size() <= quarn::records::kMaxFormFields));
  if (fields) QUARN_FUZZ_EXPECT(*fields == pairs);

  // The body in three parts, as it may arrive.
  const std::size_t a = text.size() * first_cut / 255;
  const std::size_t b = a + (text.size() - a) * second_cut / 255;
  quarn::records::FormFieldCounter counter;
  counter.add(text.substr(0, a));
  counter.add(text.substr(a, b - a));
  counter.add(text.substr(b));
  QUARN_FUZZ_EXPECT(counter.fields() == pairs.size());

  read_records<quarn::records::NameForm, quarn::records::ApproveForm, quarn::records::LoginQuery,
               quarn::records::RegisterForm, quarn::records::LoginForm, quarn::records::TokenQuery,
               quarn::records::ForgotForm, quarn::records::ResetForm, quarn::records::DeleteForm,
               quarn::records::LanguageForm, quarn::records::GoogleCallback>(pairs);

  http::Request request;
  request.path_params = {{"key", std::string(text)}};
  auto segment = server::path_text(request, "key");
  if (segment) QUARN_FUZZ_EXPECT(is_valid_utf8(*segment));
  static_cast<void>(server::path_index(request, "key"));
  return 0;
}

}  // namespace quarn::fuzz::forms
