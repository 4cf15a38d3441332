/*
 * Seals content with a password through the codec and opens it again, checking both the round
 * trips and the kind of error raised when opening fails. Random content is seeded, so a failing
 * case repeats exactly. The buffer, stream and text forms are all tried, and the error tests send
 * each call through one helper that turns the exception into a kind to compare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "platform/crypto/TCodec.h"

namespace {

// The same n and seed give the same bytes on each run, as the standard fixes the output of
// mt19937. For n = 0 the result is empty.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Mark, salt and check value before the content; the HMAC after it.
constexpr size_t kOverhead = 4 + 16 + 4 + 32;

// Runs f and hands back the kind it raised. If nothing is raised, the failure is already recorded,
// so the value returned at the end cannot make a test pass, even one that expects Failure.
// Exceptions of other types pass through to the test framework.
ECodecError::Kind errorKind(const std::function<void()>& f) {
  try {
    f();
  } catch (const ECodecError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
    return e.kind();
  }
  ADD_FAILURE() << "no ECodecError raised";
  return ECodecError::Kind::Failure;
}

TEST(TCodec, BufferRoundTripKeepsLengthAndUsesFreshSalt) {
  const TCodec ds("kelvamordusnip");
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 1000u}) {
    const std::string plain = randomBytes(n, static_cast<unsigned>(n));
    const std::string a = ds.encrypt(plain);
    const std::string b = ds.encrypt(plain);
    EXPECT_EQ(a.size(), n + kOverhead) << n;  // a stream cipher: no padding
    EXPECT_NE(a, b) << n;                     // a new salt each time
    EXPECT_EQ(ds.decrypt(a), plain) << n;
    EXPECT_EQ(ds.decrypt(b), plain) << n;
    // Shorter content is left out: one byte may well turn up by chance among the 57 sealed ones,
    // and an empty string is found in any string.
    if (n >= 8) {
      EXPECT_EQ(a.find(plain), std::string::npos) << "content left in the clear";
    }
  }
}

TEST(TCodec, LargeStreamRoundTrip) {
  const TCodec ds("kelvamordusnip");
  // The odd 13 bytes keep the length from being a multiple of any even block size.
  const std::string plain = randomBytes(5 * 1024 * 1024 + 13, 42);
  std::istringstream in(plain);
  std::ostringstream sealed;
  ds.encryptStream(in, sealed);
  EXPECT_EQ(sealed.str().size(), plain.size() + kOverhead);

  std::istringstream back(sealed.str());
  std::ostringstream out;
  ds.decryptStream(back, out);
  EXPECT_TRUE(out.str() == plain);
  // The buffer form reads what the stream form wrote.
  EXPECT_TRUE(ds.decrypt(sealed.str()) == plain);
}

TEST(TCodec, WrongPasswordIsRefused) {
  const std::string sealed = TCodec("kelvamordusnip").encrypt("{\"dbtype\":\"MongoDB\"}");
  EXPECT_EQ(errorKind([&] { TCodec("anotherpassword").decrypt(sealed); }), ECodecError::Kind::WrongPassword);

  const std::string text = TCodec("first").EncryptString("connection list");
  EXPECT_EQ(errorKind([&] { TCodec("second").DecryptString(text); }), ECodecError::Kind::WrongPassword);
}

TEST(TCodec, TruncatedOrAlteredInputIsDamaged) {
  const TCodec ds("kelvamordusnip");
  const std::string sealed = ds.encrypt(randomBytes(300, 7));
  // The cuts fall inside the mark (3), around the end of the 24 leading bytes (23, 24), one short
  // of an empty sealing (55), inside the content, and before or inside the closing HMAC.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{23}, size_t{24}, kOverhead - 1, size_t{100},
                     sealed.size() - 32, sealed.size() - 1}) {
    const std::string shortened = sealed.substr(0, cut);
    EXPECT_EQ(errorKind([&] { ds.decrypt(shortened); }), ECodecError::Kind::Damaged) << "cut at " << cut;
  }
  // With 300 bytes of content these positions hit the mark, the content twice and the last HMAC
  // byte. Bytes 4 to 23, the salt and check value, are not touched here.
  for (size_t pos : {size_t{0}, size_t{30}, size_t{200}, sealed.size() - 1}) {
    std::string altered = sealed;
    altered[pos] = static_cast<char>(altered[pos] ^ 0x01);
    EXPECT_EQ(errorKind([&] { ds.decrypt(altered); }), ECodecError::Kind::Damaged) << "byte " << pos;
  }
  // A truncated stream writes nothing to the output.
  std::istringstream in(sealed.substr(0, sealed.size() - 10));
  std::ostringstream out;
  EXPECT_EQ(errorKind([&] { ds.decryptStream(in, out); }), ECodecError::Kind::Damaged);
  EXPECT_TRUE(out.str().empty());
}

TEST(TCodec, TextFormIsBase64AndAcceptsLineBreaks) {
  const TCodec ds("kelvamordusnip");
  const std::string text = "{\r\n  \"projectname\":\"Übernahme — 東京\"\r\n}";
  const std::string b64 = ds.EncryptString(text);
  EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(b64.size() % 4, 0u);
  EXPECT_EQ(ds.DecryptString(b64), text);

  std::string wrapped;
  for (size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
  EXPECT_EQ(ds.DecryptString("  " + wrapped), text);

  // One sample each for foreign characters, a surplus pad, a pad in the middle, and a length that
  // is no multiple of four.
  for (const std::string& bad :
       std::vector<std::string>{"not base64!", "QUJD=", "QU=JD", std::string(b64.size() - 1, 'A')})
    EXPECT_EQ(errorKind([&] { ds.DecryptString(bad); }), ECodecError::Kind::Damaged) << bad;
}

TEST(TCodec, NoPasswordRefusesToWork) {
  const TCodec none;
  EXPECT_EQ(errorKind([&] { none.encrypt("x"); }), ECodecError::Kind::Failure);
  // Sealed with a real password, so that the input is valid and only the missing password can be
  // the cause.
  const std::string sealed = TCodec("p").encrypt("x");
  EXPECT_EQ(errorKind([&] { none.decrypt(sealed); }), ECodecError::Kind::Failure);
}

}  // namespace
