/*
 * Seals and opens byte strings with a password, in memory, over streams or as Base64 text.
 * Encryption goes through seal, which pulls plain text from a source callback and pushes header,
 * cipher text and tag to a sink. Decryption goes through openSealed, which needs the whole sealed
 * buffer and calls its sink only after the password check and the HMAC have passed. Both take
 * their keys from deriveKeys and their algorithms from one shared Crypto object, created on first
 * use. Errors leave as ECodecError.
 */
#include "platform/crypto/TCodec.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>

namespace {

constexpr char kMark[4] = {'R', 'D', 'V', '1'};
constexpr size_t kMarkLen = sizeof(kMark);
constexpr size_t kSaltLen = 16;
constexpr size_t kCheckLen = 4;
// 4 + 16 + 4 = 24 bytes. With the 32-byte tag, sealed data is at least 56 bytes long, which is the
// size of sealed empty content.
constexpr size_t kHeaderLen = kMarkLen + kSaltLen + kCheckLen;
constexpr size_t kMacLen = 32;
constexpr unsigned kIterations = 10000;
constexpr size_t kChunk = 64 * 1024;

// kDamaged and kAltered both travel with Kind::Damaged: the first for a wrong mark or too short an
// input, the second for a tag that does not match.
const char* const kDamaged = "The data is not in the codec's format or is damaged.";
const char* const kAltered = "The encrypted data is damaged or incomplete.";
const char* const kWrongPassword = "The data was encrypted under another codec password.";

[[noreturn]] void fail(const std::string& what) { throw ECodecError(ECodecError::Kind::Failure, what); }

// The OpenSSL objects the codec needs, fetched once in a library context of
// our own (legacy provider for DES, default provider for the rest).
class Crypto {
 public:
  // Does not throw: a step that fails leaves the later pointers null, and require() reports it
  // when the codec is used.
  Crypto() {
    ctx_ = OSSL_LIB_CTX_new();
    if (!ctx_) return;
    legacy_ = OSSL_PROVIDER_load(ctx_, "legacy");
    // Once a provider is loaded by hand, OpenSSL no longer loads the default one by itself, so
    // PBKDF2 and HMAC would not be found without this line.
    default_ = OSSL_PROVIDER_load(ctx_, "default");
    if (!legacy_ || !default_) return;
    des_ = EVP_CIPHER_fetch(ctx_, "DES-CFB8", nullptr);
    kdf_ = EVP_KDF_fetch(ctx_, "PBKDF2", nullptr);
    mac_ = EVP_MAC_fetch(ctx_, "HMAC", nullptr);
  }
  ~Crypto() {
    // Fetched algorithms go before the providers they came from, and the library context goes last
    // because it holds both.
    EVP_MAC_free(mac_);
    EVP_KDF_free(kdf_);
    EVP_CIPHER_free(des_);
    if (default_) OSSL_PROVIDER_unload(default_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(ctx_);
  }
  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;

  void require() const {
    if (!des_ || !kdf_ || !mac_)
      fail("The DES-CFB8 cipher is not available (OpenSSL legacy provider missing).");
  }
  OSSL_LIB_CTX* ctx() const { return ctx_; }
  EVP_CIPHER* des() const { return des_; }
  EVP_KDF* kdf() const { return kdf_; }
  EVP_MAC* mac() const { return mac_; }

 private:
  OSSL_LIB_CTX* ctx_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* des_ = nullptr;
  EVP_KDF* kdf_ = nullptr;
  EVP_MAC* mac_ = nullptr;
};

const Crypto& crypto() {
  // Built once, on the first call, and thread-safe as a local static. If the setup failed, it is
  // not tried again: require() throws on every later call.
  static const Crypto c;
  c.require();
  return c;
}

// deriveKeys copies the derived bytes straight over this struct, so the order and sizes of the
// members are part of the stored format. All are byte arrays, so there is no padding: 8 + 8 + 32 +
// 4 = 52. Reordering them would make existing data unreadable.
struct Keys {
  unsigned char key[8];
  unsigned char iv[8];
  unsigned char mac[32];
  unsigned char check[kCheckLen];
};

// Stretches password and salt into the 52 bytes of Keys. salt must point to kSaltLen bytes. The
// working buffer is wiped here; wiping the returned struct is left to the caller.
Keys deriveKeys(const std::string& password, const unsigned char* salt) {
  const Crypto& c = crypto();
  std::array<unsigned char, sizeof(Keys)> out{};
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> k(EVP_KDF_CTX_new(c.kdf()), EVP_KDF_CTX_free);
  if (!k) fail("Unable to set up the key derivation.");
  unsigned iter = kIterations;
  char digest[] = "SHA256";
  // The parameters hold pointers, not copies, so iter, digest, password and salt must live until
  // EVP_KDF_derive returns. A length of 0 for the digest name makes OpenSSL measure the string.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), kSaltLen),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iter),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (EVP_KDF_derive(k.get(), out.data(), out.size(), params) != 1) fail("The key derivation failed.");
  Keys keys;
  std::memcpy(&keys, out.data(), sizeof(Keys));
  OPENSSL_cleanse(out.data(), out.size());
  return keys;
}

// A running HMAC-SHA-256: any number of update calls, then one final. How the data is split
// between updates does not change the tag.
class Mac {
 public:
  explicit Mac(const Keys& keys) : ctx_(EVP_MAC_CTX_new(crypto().mac()), EVP_MAC_CTX_free) {
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!ctx_ || EVP_MAC_init(ctx_.get(), keys.mac, sizeof(keys.mac), params) != 1)
      fail("Unable to set up the integrity check.");
  }
  void update(const void* data, size_t len) {
    if (len && EVP_MAC_update(ctx_.get(), static_cast<const unsigned char*>(data), len) != 1)
      fail("The integrity check failed.");
  }
  std::array<unsigned char, kMacLen> final() {
    std::array<unsigned char, kMacLen> out{};
    size_t n = 0;
    if (EVP_MAC_final(ctx_.get(), out.data(), &n, out.size()) != 1 || n != kMacLen)
      fail("The integrity check failed.");
    return out;
  }

 private:
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx_;
};

// One direction of DES-CFB8 for one message. The context carries the cipher's feedback from call
// to call, so pieces must be run in order, and a new message needs a new object.
class Cipher {
 public:
  Cipher(const Keys& keys, bool encrypt)
      : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free), encrypt_(encrypt) {
    if (!ctx_ ||
        EVP_CipherInit_ex2(ctx_.get(), crypto().des(), keys.key, keys.iv, encrypt ? 1 : 0, nullptr) != 1)
      fail("Unable to set up the DES-CFB8 cipher.");
  }
  // CFB8 is a stream mode: the output is exactly as long as the input.
  void run(const unsigned char* in, size_t len, unsigned char* out) {
    while (len > 0) {
      // EVP_CipherUpdate takes an int length, so long input goes in steps of at most 64 KiB:
      // 150000 bytes run as 65536, 65536 and 18928. No final call is needed, since a stream mode
      // holds no bytes back.
      const int step = static_cast<int>(std::min(len, kChunk));
      int outLen = 0;
      if (EVP_CipherUpdate(ctx_.get(), out, &outLen, in, step) != 1 || outLen != step)
        fail(encrypt_ ? "The encryption failed." : "The decryption failed.");
      in += step;
      out += step;
      len -= static_cast<size_t>(step);
    }
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
  bool encrypt_;
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Checks and decrypts one sealed buffer, handing the plain text to `sink` in chunks.
void openSealed(const std::string& password, std::string_view sealed,
                const std::function<void(const char*, size_t)>& sink) {
  if (password.empty()) fail("The codec has no password.");
  // The length test comes first: it keeps memcmp and the salt and check pointers inside the buffer
  // and stops the bodyLen subtraction below from wrapping around.
  if (sealed.size() < kHeaderLen + kMacLen || std::memcmp(sealed.data(), kMark, kMarkLen) != 0)
    throw ECodecError(ECodecError::Kind::Damaged, kDamaged);
  const unsigned char* salt = bytes(sealed) + kMarkLen;
  const unsigned char* check = salt + kSaltLen;
  Keys keys = deriveKeys(password, salt);
  // Compares 4 derived bytes with the stored ones in constant time. A wrong password slips through
  // about once in 2^32 tries, and then the HMAC refuses it. The salt feeds the derivation, so a
  // changed salt normally shows up here as WrongPassword too.
  if (CRYPTO_memcmp(check, keys.check, kCheckLen) != 0) {
    OPENSSL_cleanse(&keys, sizeof keys);
    throw ECodecError(ECodecError::Kind::WrongPassword, kWrongPassword);
  }
  const size_t bodyLen = sealed.size() - kHeaderLen - kMacLen;
  Mac mac(keys);
  // The tag covers the header and the encrypted body, so it can be checked before a single byte is
  // decrypted.
  mac.update(sealed.data(), kHeaderLen + bodyLen);
  const auto expected = mac.final();
  if (CRYPTO_memcmp(expected.data(), bytes(sealed) + kHeaderLen + bodyLen, kMacLen) != 0) {
    OPENSSL_cleanse(&keys, sizeof keys);
    throw ECodecError(ECodecError::Kind::Damaged, kAltered);
  }
  Cipher cipher(keys, false);
  // Mac and Cipher have both been set up from keys, so the struct is no longer needed.
  OPENSSL_cleanse(&keys, sizeof keys);
  std::string buf;
  const unsigned char* body = bytes(sealed) + kHeaderLen;
  // Runs body chunks in order through the one cipher object. An empty body skips the loop, and the
  // sink is not called.
  for (size_t pos = 0; pos < bodyLen; pos += kChunk) {
    const size_t n = std::min(kChunk, bodyLen - pos);
    buf.resize(n);
    cipher.run(body + pos, n, reinterpret_cast<unsigned char*>(buf.data()));
    sink(buf.data(), n);
  }
}

// Encrypts what `source` yields (it fills the buffer and returns the count,
// 0 at the end), handing the sealed output to `sink` piece by piece.
void seal(const std::string& password, const std::function<size_t(char*, size_t)>& source,
          const std::function<void(const char*, size_t)>& sink) {
  if (password.empty()) fail("The codec has no password.");
  const Crypto& c = crypto();
  unsigned char header[kHeaderLen];
  std::memcpy(header, kMark, kMarkLen);
  // Draws from the codec's own library context. A fresh salt gives a fresh key and initialisation
  // vector, so sealing the same text twice gives different output.
  if (RAND_bytes_ex(c.ctx(), header + kMarkLen, kSaltLen, 0) != 1) fail("No random bytes for the salt.");
  Keys keys = deriveKeys(password, header + kMarkLen);
  std::memcpy(header + kMarkLen + kSaltLen, keys.check, kCheckLen);
  Mac mac(keys);
  Cipher cipher(keys, true);
  OPENSSL_cleanse(&keys, sizeof keys);
  // The header goes into the HMAC before the body, the same order in which openSealed reads it
  // back.
  mac.update(header, kHeaderLen);
  sink(reinterpret_cast<const char*>(header), kHeaderLen);
  std::string in(kChunk, '\0');
  std::string out(kChunk, '\0');
  for (;;) {
    // The source may return less than a full chunk; just the n bytes it gave are processed. Only 0
    // ends the loop.
    const size_t n = source(in.data(), kChunk);
    if (n == 0) break;
    cipher.run(reinterpret_cast<const unsigned char*>(in.data()), n,
               reinterpret_cast<unsigned char*>(out.data()));
    // The HMAC takes the encrypted bytes, not the plain ones, to match the check in openSealed.
    mac.update(out.data(), n);
    sink(out.data(), n);
  }
  OPENSSL_cleanse(in.data(), in.size());
  // The tag comes last because it depends on all that went before. If source or sink throws
  // earlier, the output so far lacks its tag and openSealed refuses it.
  const auto tag = mac.final();
  sink(reinterpret_cast<const char*>(tag.data()), tag.size());
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four symbols of six bits. A rest of one or two bytes is filled up with zero
// bits and "=": "Ma" gives "TWE=", a single "M" gives "TQ==".
std::string toBase64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Collects six bits per symbol in acc and emits a byte whenever eight are ready. For "TWE=", T and
// W make 12 bits, giving "M" with 4 left; E makes them 10, giving "a". High bits shifted out of
// acc are from bytes already written.
std::string fromBase64(std::string_view in) {
  auto bad = [] { return ECodecError(ECodecError::Kind::Damaged, "The text is not valid Base64."); };
  std::string out;
  out.reserve(in.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  int pad = 0;
  size_t symbols = 0;
  for (const char ch : in) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    if (ch == '=') {
      ++pad;
      ++symbols;
      continue;
    }
    if (pad) throw bad();  // data after padding
    const char* p = std::strchr(kAlphabet, ch);
    // strchr also finds the terminating zero of kAlphabet, so a zero byte in the input has to be
    // refused separately.
    if (!p || ch == '\0') throw bad();
    acc = (acc << 6) | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // "=" counts as a symbol here, so text whose padding was cut off, such as "TWE", fails the test
  // for groups of four.
  if (symbols % 4 != 0 || pad > 2) throw bad();
  return out;
}

}  // namespace

std::string TCodec::encrypt(std::string_view plain) const {
  std::string out;
  out.reserve(plain.size() + kHeaderLen + kMacLen);
  size_t pos = 0;
  seal(
      password_,
      [&](char* buf, size_t cap) {
        // At the end of plain this gives n = 0, which tells seal to stop.
        const size_t n = std::min(cap, plain.size() - pos);
        std::memcpy(buf, plain.data() + pos, n);
        pos += n;
        return n;
      },
      [&](const char* data, size_t n) { out.append(data, n); });
  return out;
}

std::string TCodec::decrypt(std::string_view sealed) const {
  std::string out;
  out.reserve(sealed.size());
  openSealed(password_, sealed, [&](const char* data, size_t n) { out.append(data, n); });
  return out;
}

void TCodec::encryptStream(std::istream& in, std::ostream& out) const {
  seal(
      password_,
      [&](char* buf, size_t cap) {
        // A short last read sets the stream's fail and end flags although its bytes are good, so
        // only bad() counts as an error and gcount() gives the size. The read after it delivers 0
        // and ends seal's loop.
        in.read(buf, static_cast<std::streamsize>(cap));
        if (in.bad()) fail("Unable to read the stream to encrypt.");
        return static_cast<size_t>(in.gcount());
      },
      [&](const char* data, size_t n) {
        out.write(data, static_cast<std::streamsize>(n));
        if (!out) fail("Unable to write the encrypted stream.");
      });
}

void TCodec::decryptStream(std::istream& in, std::ostream& out) const {
  const std::string sealed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) fail("Unable to read the encrypted stream.");
  openSealed(password_, sealed, [&](const char* data, size_t n) {
    // First reached once the whole input has passed its checks; a write that fails later can still
    // leave part of the plain text in out.
    out.write(data, static_cast<std::streamsize>(n));
    if (!out) fail("Unable to write the decrypted stream.");
  });
}

std::string TCodec::EncryptString(std::string_view text) const { return toBase64(encrypt(text)); }

// Text that is not Base64 and sealed bytes that fail their format or tag check both surface as
// Kind::Damaged.
std::string TCodec::DecryptString(std::string_view base64Text) const {
  return decrypt(fromBase64(base64Text));
}
