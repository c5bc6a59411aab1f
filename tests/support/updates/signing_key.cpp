/*
 * Drives the minisign command-line tool to make key pairs and signatures, and converts base64 with
 * libsodium. A key pair is two files in the object's own temporary folder; signing writes the
 * content beside them, runs the tool and reads back the signature file. A command that fails ends
 * the whole test program, so callers have no error to handle.
 */
#include "updates/signing_key.h"

#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quarn::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Written by length, so zero bytes in the content are kept and the signature covers exactly what
  // was passed.
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The paths are temporary folders of the tests and hold no quote.
void run_or_abort(const std::string& command) {
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s (is the minisign package installed?)\n", command.c_str());
    std::abort();
  }
}

}  // namespace

SigningKey::SigningKey() {
  // -W makes a key without a password; the tool could not ask for one, as its input is /dev/null.
  run_or_abort("minisign -G -W -p '" + (dir_ / "key.pub").string() + "' -s '" +
               (dir_ / "key.sec").string() + "'");
}

SigningKey::~SigningKey() = default;

std::string SigningKey::pubkey_file() const { return read_all(dir_ / "key.pub"); }

std::string SigningKey::pubkey_setting() const { return base64(pubkey_file()); }

std::string SigningKey::sign(std::string_view content, std::string_view trusted_comment,
                             bool legacy) const {
  // Shared by all keys and atomic, so calls from several threads each get their own file:
  // content-1, content-2 and so on.
  static std::atomic<int> counter{0};
  std::filesystem::path file = dir_ / ("content-" + std::to_string(++counter));
  write_all(file, content);
  std::string comment(trusted_comment);
  // The comment is placed between single quotes in a shell command, so it must not contain one.
  run_or_abort(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
               (dir_ / "key.sec").string() + "' -m '" + file.string() + "' -t '" + comment + "'");
  std::string signature = read_all(file.string() + ".minisig");
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".minisig");
  return signature;
}

const SigningKey& trusted_key() {
  // Made on the first call, also when threads race for it, and kept until the program exits, when
  // its folder is removed.
  static const SigningKey key;
  return key;
}

const SigningKey& other_key() {
  static const SigningKey key;
  return key;
}

std::string base64(std::string_view bytes) {
  // The length macro counts a terminating NUL: 3 bytes need 4 characters, so it gives 5, and the
  // last is cut off below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(std::string_view text) {
  // Decoding never makes text longer (4 characters give at most 3 bytes), so the text's own size
  // is enough room.
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    // With no end pointer passed, characters left over after the base64 are a failure too. Empty
    // text also gives an empty result, so the two look alike to the caller.
    return {};
  }
  out.resize(length);
  return out;
}

}  // namespace quarn::test
