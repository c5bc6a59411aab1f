#pragma once
// The operator's details shown on the legal pages; the "legal" block of auth.json.
#include <string>

namespace quarn::auth_config {

struct LegalConfig {
  // Required in auth.json.
  std::string operator_name;  // key "operator"
  std::string street;
  std::string city;
  std::string country;
  std::string email;
  // Optional in auth.json; empty when absent.
  std::string phone;
  std::string vat_id;          // key "vatId"
  std::string trade_register;  // key "register"
  std::string represented_by;  // key "representedBy"

  bool operator==(const LegalConfig&) const = default;
};

}  // namespace quarn::auth_config
