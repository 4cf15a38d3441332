#pragma once

// The cryptography of the MongoDB logins: byte and 8-bit string helpers,
// SHA-1, HMAC-SHA1 and the SCRAM salted password (OpenSSL libcrypto), and the
// client side of a SCRAM-SHA-1 conversation.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<uint8_t>;

// Byte array to 8-bit string, one character per byte, and back.
std::string bytesToRawString(const TBytes& bytes);
TBytes rawStringToBytes(std::string_view text);
// Byte-wise exclusive or; the result has the length of a (b must not be shorter).
TBytes xorBytes(const TBytes& a, const TBytes& b);
// HMAC-SHA1 of data under key (20 bytes).
TBytes hmacSha1(const TBytes& key, const TBytes& data);
// SHA-1 of data (20 bytes).
TBytes sha1Digest(const TBytes& data);
// The Hi function of SCRAM (PBKDF2 with HMAC-SHA1, one block): the first
// length bytes of U1 xor ... xor Ui, U1 = HMAC(password, salt + 00 00 00 01).
TBytes scramSaltedPassword(const std::string& password, const std::string& salt, int iterations, int length);

namespace detail {

// A fresh client nonce: 10 bytes from the cryptographic random source as
// Base64 (16 characters).
std::string scramClientNonce();

// A user name as SCRAM writes it: "=" as "=3D" and "," as "=2C".
std::string scramEscapeUserName(std::string_view name);

// Standard Base64 on one line (no line breaks).
std::string base64OneLine(std::string_view bytes);

// The client side of one SCRAM-SHA-1 conversation with a MongoDB server,
// whose password is the MongoDB digest md5(user ":mongo:" password). The
// user name and password are used as given, blanks at their ends included.
// Throws EMongoException when
// the server's messages are malformed, its nonce does not extend ours or its
// signature does not verify.
class ScramSha1Client {
 public:
  ScramSha1Client(std::string_view userName, std::string_view password, std::string clientNonce);

  // "n,,n=<escaped user>,r=<client nonce>".
  std::string clientFirstMessage() const { return "n,," + clientFirstBare_; }
  // Reads the server-first-message and answers the client-final-message
  // ("c=biws,r=<nonce>,p=<proof>").
  std::string clientFinalMessage(const std::string& serverFirst);
  // Checks the server-final-message ("v=<signature>").
  void verifyServerFinal(const std::string& serverFinal) const;

 private:
  std::string user_;
  std::string password_;
  std::string clientNonce_;
  std::string clientFirstBare_;
  TBytes serverSignature_;
};

}  // namespace detail
