#pragma once
// A minisign key pair made by the minisign tool in a temporary folder, so that what the updater
// accepts is checked against signatures it did not make itself.
#include <filesystem>
#include <string>
#include <string_view>

#include "temp/temp_folder.h"

namespace quarn::test {

class SigningKey {
 public:
  SigningKey();  // aborts the test program when the tool is missing or fails
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The public-key file in base64, as a build carries it.
  std::string pubkey_setting() const;
  // The public-key file's text.
  std::string pubkey_file() const;

  // The .minisig text of `content`: prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(std::string_view content, std::string_view trusted_comment = "test release",
                   bool legacy = false) const;

 private:
  TempFolder folder_{"quarn-key"};
  std::filesystem::path dir_ = folder_.path();
};

// Key pairs made once per test program, on first use (making one takes the tool a moment):
// the one a test build trusts, and another one.
const SigningKey& trusted_key();
const SigningKey& other_key();

// Standard base64 of the bytes, and back (empty when the text is not base64).
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

}  // namespace quarn::test
