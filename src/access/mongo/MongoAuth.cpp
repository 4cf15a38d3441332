/*
 * Computes the client's half of a SCRAM-SHA-1 login and checks the server's half. The constructor
 * fixes the first message, clientFinalMessage reads the server's challenge and derives the proof
 * from it, and verifyServerFinal compares the server's last message with the signature
 * clientFinalMessage left behind, so the calls must come in that order on one object. Nothing is
 * sent from here: messages come in and go out as strings, and the byte helpers carry them to and
 * from the digest routines.
 */
#include "access/mongo/MongoAuth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "access/bson/Base64.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoException.h"
#include "access/bson/MongoUtils.h"

std::string bytesToRawString(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TBytes rawStringToBytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

TBytes xorBytes(const TBytes& a, const TBytes& b) {
  TBytes out(a.size());
  // Where b is shorter, the rest of a passes through unchanged: {5, 6} with {1} gives {4, 6}.
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<uint8_t>(a[i] ^ (i < b.size() ? b[i] : 0));
  return out;
}

TBytes hmacSha1(const TBytes& key, const TBytes& data) {
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
            &length)) {
    throw EMongoException("HMAC-SHA1 failed");
  }
  // The buffer has room for OpenSSL's longest digest; without this cut its trailing zeros would
  // enter the next step as data.
  out.resize(length);
  return out;
}

TBytes sha1Digest(const TBytes& data) {
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr)) {
    throw EMongoException("SHA-1 failed");
  }
  out.resize(length);
  return out;
}

TBytes scramSaltedPassword(const std::string& password, const std::string& salt, int iterations, int length) {
  const TBytes key = rawStringToBytes(password);
  TBytes block = rawStringToBytes(salt);
  block.insert(block.end(), {0, 0, 0, 1});
  TBytes u = hmacSha1(key, block);
  TBytes result = u;
  // U1 is already in the result, so counting starts at 2 and a count of 1 returns U1 alone.
  for (int k = 2; k <= iterations; ++k) {
    u = hmacSha1(key, u);
    for (size_t j = 0; j < result.size(); ++j) result[j] ^= u[j];
  }
  // A negative length, or one above the 20 bytes of the block, returns the whole block.
  if (length >= 0 && static_cast<size_t>(length) < result.size()) result.resize(static_cast<size_t>(length));
  return result;
}

namespace detail {

namespace {

// The attributes of a SCRAM message ("r=...,s=...,i=..."), by their letter;
// the first occurrence of a letter counts.
std::map<char, std::string> scramAttributes(const std::string& message) {
  std::map<char, std::string> out;
  size_t pos = 0;
  while (pos <= message.size()) {
    size_t comma = message.find(',', pos);
    if (comma == std::string::npos) comma = message.size();
    std::string_view part(message.data() + pos, comma - pos);
    // Only the second character is tested for the equals sign, so a value keeps its own: "s=QQ=="
    // gives 's' the value "QQ==". Parts without that form, the empty one at the end included, are
    // skipped.
    if (part.size() >= 2 && part[1] == '=') out.emplace(part[0], detail::trimText(part.substr(2)));
    pos = comma + 1;
  }
  return out;
}

std::string decodeBase64Text(const std::string& text) {
  TBytes bytes = base64Decode(text);
  return bytesToRawString(bytes);
}

}  // namespace

std::string base64OneLine(std::string_view bytes) {
  std::string text = base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // A line break inside an attribute would alter the text that both sides sign.
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string scramClientNonce() {
  unsigned char raw[10];
  if (RAND_bytes(raw, sizeof raw) != 1) throw EMongoException("No random source for the login nonce.");
  return base64OneLine(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::string scramEscapeUserName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // The comma separates attributes and the equals sign ends their letter, so neither may appear
    // raw in a name: "a=b,c" becomes "a=3Db=2Cc".
    if (c == '=')
      out += "=3D";
    else if (c == ',')
      out += "=2C";
    else
      out += c;
  }
  return out;
}

ScramSha1Client::ScramSha1Client(std::string_view userName, std::string_view password,
                                 std::string clientNonce)
    : user_(userName), password_(password), clientNonce_(std::move(clientNonce)) {
  // Kept without the "n,," prefix, because the signed text begins with this bare form.
  clientFirstBare_ = "n=" + scramEscapeUserName(user_) + ",r=" + clientNonce_;
}

std::string ScramSha1Client::clientFinalMessage(const std::string& serverFirst) {
  auto attrs = scramAttributes(serverFirst);
  if (attrs.count('e')) throw EMongoException("SCRAM-SHA-1 login refused by the server: " + attrs['e']);
  // A missing attribute reads as an empty string here, and the checks below reject an empty nonce,
  // count or salt.
  const std::string nonce = attrs['r'];
  const std::string salt = attrs['s'];
  const std::string iterText = attrs['i'];
  // The combined nonce must extend ours, else the answer belongs to another
  // conversation (or to someone replaying one).
  if (nonce.size() <= clientNonce_.size() || nonce.compare(0, clientNonce_.size(), clientNonce_) != 0) {
    throw EMongoException("Invalid server nonce received.");
  }
  errno = 0;
  char* end = nullptr;
  long iterations = std::strtol(iterText.c_str(), &end, 10);
  // strtol would skip leading blanks and accept a sign, so the first character must be a digit:
  // "+4096" fails here, as does "4096x" through its unread end. The INT_MAX bound keeps the later
  // cast to int exact.
  if (iterText.empty() || *end != '\0' || errno == ERANGE || iterations > INT_MAX ||
      !(iterText[0] >= '0' && iterText[0] <= '9')) {
    throw EMongoException("'" + iterText + "' is not a valid integer value");
  }
  if (iterations < 1) throw EMongoException("Invalid iteration count received.");
  if (salt.empty()) throw EMongoException("Invalid salt received.");

  const std::string withoutProof = "c=biws,r=" + nonce;
  // The server signs its own message byte for byte, so serverFirst goes in as received and is not
  // rebuilt from the trimmed attributes.
  const std::string authMessage = clientFirstBare_ + "," + serverFirst + "," + withoutProof;
  const std::string digest = md5HexUtf8(user_ + ":mongo:" + password_);
  const TBytes salted = scramSaltedPassword(digest, decodeBase64Text(salt), static_cast<int>(iterations), 20);
  const TBytes clientKey = hmacSha1(salted, rawStringToBytes("Client Key"));
  const TBytes serverKey = hmacSha1(salted, rawStringToBytes("Server Key"));
  serverSignature_ = hmacSha1(serverKey, rawStringToBytes(authMessage));
  const TBytes storedKey = sha1Digest(clientKey);
  const TBytes clientSignature = hmacSha1(storedKey, rawStringToBytes(authMessage));
  // The server can compute the same client signature from its stored key, undo the exclusive or
  // and hash the result to check it, so the client key never travels in the open.
  const TBytes proof = xorBytes(clientKey, clientSignature);
  return withoutProof + ",p=" + base64OneLine(bytesToRawString(proof));
}

void ScramSha1Client::verifyServerFinal(const std::string& serverFinal) const {
  auto attrs = scramAttributes(serverFinal);
  if (attrs.count('e')) throw EMongoException("SCRAM-SHA-1 login refused by the server: " + attrs['e']);
  const auto v = attrs.find('v');
  const TBytes signature = v == attrs.end() ? TBytes{} : base64Decode(v->second);
  // An empty stored signature means clientFinalMessage has not completed; without this test a
  // message lacking "v" would compare equal to it and pass.
  if (serverSignature_.empty() || signature != serverSignature_) {
    throw EMongoException("Invalid server signature received.");
  }
}

}  // namespace detail
