#pragma once
// Reads records from an already parsed Value: object members come in key byte order, there are
// no syntax errors, no positions and no "duplicate field".
#include "json/deserializer.h"

namespace quarn::json {

class ValueDeserializer final : public Deserializer {
 public:
  explicit ValueDeserializer(const Value& value) : current_(&value) {}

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
  bool fail(std::string message) override;

 private:
  bool fail_invalid_type(std::string_view expected);
  // Reads `v` through `read` with `v` as the current value.
  template <class F>
  bool with(const Value& v, F&& read);

  const Value* current_;
};

}  // namespace quarn::json
