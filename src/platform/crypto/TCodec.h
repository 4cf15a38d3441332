#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised by TCodec when it cannot encrypt or decrypt. kind() tells a wrong
// password from damaged input, so callers can word their message.
class ECodecError : public std::runtime_error {
 public:
  enum class Kind {
    Damaged,        // not the codec's output, truncated, or altered
    WrongPassword,  // written under another password
    Failure         // no password set, the cipher is unavailable, or a stream failed
  };
  ECodecError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The codec that protects the program's stored files (connection list,
// project files): DES in 8-bit CFB mode, used as a stream cipher, with a key
// derived from a password and a check that refuses a wrong password or a
// damaged input instead of returning garbage.
//
// Output layout (every encryption, byte offsets):
//   0        4 bytes   "RDV1", the format mark
//   4       16 bytes   salt, fresh random bytes for each encryption
//   20       4 bytes   password check value
//   24       n bytes   the content, DES-CFB8 encrypted (as long as the content)
//   24+n    32 bytes   HMAC-SHA-256 over bytes 0 .. 24+n-1
// Key derivation: PBKDF2-HMAC-SHA-256 over the password's bytes (UTF-8) with
// the salt and 10000 iterations gives 52 bytes: bytes 0-7 the DES key,
// 8-15 the initialisation vector, 16-47 the HMAC key, 48-51 the check value.
// Decryption first compares the check value (mismatch: WrongPassword), then
// the HMAC (mismatch: Damaged), and only then decrypts.
//
// The text form (EncryptString / DecryptString) is the same output as
// standard Base64 with "=" padding and no line breaks; the content is the
// text's UTF-8 bytes. Decoding skips white space (line breaks included).
//
// The cipher runs on OpenSSL's legacy provider in a library context of its
// own, so the process-wide OpenSSL setup is not touched. A TCodec is cheap to
// copy; its const members may be called from several threads at once.
class TCodec {
 public:
  TCodec() = default;
  explicit TCodec(std::string password) : password_(std::move(password)) {}

  void setPassword(std::string password) { password_ = std::move(password); }
  bool hasPassword() const { return !password_.empty(); }

  // Byte buffers.
  std::string encrypt(std::string_view plain) const;
  std::string decrypt(std::string_view sealed) const;

  // Streams: encryption works in chunks; decryption reads the whole input
  // first, because nothing is written to `out` before the input is verified.
  void encryptStream(std::istream& in, std::ostream& out) const;
  void decryptStream(std::istream& in, std::ostream& out) const;

  // Text form: UTF-8 text to Base64 text and back.
  std::string EncryptString(std::string_view text) const;
  std::string DecryptString(std::string_view base64Text) const;

 private:
  std::string password_;
};
