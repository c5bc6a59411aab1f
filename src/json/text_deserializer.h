#pragma once
// Reads records straight from JSON text in one forward pass: no tree is built, strings without
// escapes are copied once, keys are compared in place, unknown values are skipped without
// recursion. Errors carry the line and column of the last byte read.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "json/deserializer.h"

namespace quarn::json {

struct ParsedNumber;

class TextDeserializer final : public Deserializer {
 public:
  // Arrays and objects may nest this deep; the 128th level is refused, as the account
  // service's peers expect of every JSON answer.
  static constexpr std::size_t kMaxDepth = 127;

  explicit TextDeserializer(std::string_view text) : text_(text) {}

  bool read_string(std::string& out) override;
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type) override;
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view type) override;
  bool read_f64(double& out) override;
  bool read_bool(bool& out) override;
  bool read_null(bool& is_null) override;
  bool read_sequence(ElementReader element) override;
  bool read_map(EntryReader entry) override;
  bool read_enum(std::span<const std::string_view> words, std::size_t& index) override;
  bool read_value(Value& out) override;
  bool skip_value() override;
  bool read_value_text(std::string& out) override;
  bool read_struct(const StructSpec& spec, FieldReader field) override;
  bool fail(std::string message) override { return fail_at(pos_, std::move(message)); }

  // Any JSON value, appended to `out` in the compact form with sorted keys: the text to_json
  // gives for what read_value reads (the same checks and errors), without building the value.
  [[nodiscard]] bool read_compact_sorted(std::string& out);

  // After the value: only whitespace may follow ("trailing characters").
  [[nodiscard]] bool finish();

  // How many bytes of the text have been read: where the next value's white space or first
  // byte stands.
  std::size_t position() const { return pos_; }

  // Goes on at `position` (at most the text's length) as if the value at position() had been
  // read up to there: for a caller that has checked that value's text another way.
  void skip_to(std::size_t position) { pos_ = position; }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  // Skips whitespace; false at the end of the text.
  bool skip_ws();

  // Error with the position after the first `consumed` bytes of the text.
  bool fail_at(std::size_t consumed, std::string message);
  // Syntax error at the byte at pos_ (the last byte at the end of the text).
  bool fail_here(std::string_view message);
  bool fail_eof_value();

  bool enter(std::size_t bracket_pos);
  void leave() { --depth_; }

  // After the opening quote: the decoded text, pointing into the input when it has no escapes,
  // else into the scratch buffer (valid until the next string is read).
  bool parse_string_body(std::string_view& out);
  bool parse_escape(std::string& buf);  // at the backslash
  bool skip_utf8();                     // one multi-byte sequence, checked
  bool parse_colon();
  // `value_needed` false: the number is only checked, and a float's value is worked out only
  // where the range check needs it.
  bool parse_number(ParsedNumber& n, bool value_needed = true);
  bool parse_literal(std::string_view rest);  // after its first byte
  bool skip_container();
  bool skip_scalar();
  // After a member or element: "," before the next one, or the closing bracket. Sets `closed`.
  bool next_item(char close, bool first, bool& closed);
  bool read_key(std::string_view& key);  // a member key (its colon is read by parse_colon)
  // Fails with "invalid type: {found}, expected {expected}", reading a scalar value first.
  bool fail_invalid_type(std::string_view expected);

  struct SortScratch;
  bool write_compact_sorted(std::string& out, SortScratch& scratch);
  bool write_object_compact_sorted(std::string& out, SortScratch& scratch);  // at its "{"

  bool read_struct_object(const StructSpec& spec, FieldReader field);
  bool read_struct_array(const StructSpec& spec, FieldReader field);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string scratch_;  // decoded strings with escapes, reused for the whole read
};

}  // namespace quarn::json
