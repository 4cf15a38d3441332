/*
 * Tests the client side of the SCRAM-SHA-1 login without a server, from the hashing helpers up to
 * a whole conversation. A client object makes its first message, answers the server's first
 * message with a proof, and then checks the server's signature; the steps build on each other and
 * must run in that order. Fixed nonces make the results repeatable, so they can be compared with
 * known values.
 */
#include <gtest/gtest.h>

#include "access/bson/Base64.h"
#include "access/bson/MongoException.h"
#include "access/mongo/MongoAuth.h"

namespace {

std::string b64(const TBytes& bytes) { return detail::base64OneLine(bytesToRawString(bytes)); }

// RFC 5802's own example (plain password "pencil", 4096 iterations) pins the
// primitives: salted password, client and server keys, proof and signature.
TEST(MongoScram, PrimitivesReproduceTheRfcExample) {
  const std::string bare = "n=user,r=fyko+d2lbbFgONRv9qkxdawL";
  const std::string serverFirst = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSGXK+O1lqz6ie02,i=4096";
  const std::string withoutProof = "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j";
  // Both sides sign these three messages joined by commas, so a change to any one of them alters
  // the proof and the signature.
  const TBytes authMessage = rawStringToBytes(bare + "," + serverFirst + "," + withoutProof);

  // The salt is passed as raw bytes, not as its Base64 text; 20 is the length of a SHA-1 digest.
  const TBytes salted =
      scramSaltedPassword("pencil", bytesToRawString(base64Decode("QSGXK+O1lqz6ie02")), 4096, 20);
  ASSERT_EQ(20u, salted.size());
  const TBytes clientKey = hmacSha1(salted, rawStringToBytes("Client Key"));
  // The server, knowing just the hash of the client key, can undo the XOR, hash the result and
  // compare.
  const TBytes proof = xorBytes(clientKey, hmacSha1(sha1Digest(clientKey), authMessage));
  EXPECT_EQ("v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=", b64(proof));
  const TBytes serverKey = hmacSha1(salted, rawStringToBytes("Server Key"));
  EXPECT_EQ("rmF9pqV8S7suAoZWja4dJRkFsKQ=", b64(hmacSha1(serverKey, authMessage)));
}

TEST(MongoScram, ByteHelpers) {
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  const std::string raw("\x00\xff\x7f", 3);
  EXPECT_EQ(raw, bytesToRawString(rawStringToBytes(raw)));
  // The result is as long as the shorter input, so 0x55 has no partner and is dropped.
  EXPECT_EQ((TBytes{0x0f, 0xf0}), xorBytes({0xff, 0xff}, {0xf0, 0x0f, 0x55}));
  EXPECT_EQ("2jmj7l5rSw0yVb/vlWAYkK/YBwk=", b64(sha1Digest({})));
  // One iteration is HMAC(password, salt 00 00 00 01) itself; the length cuts it.
  const TBytes full = hmacSha1(rawStringToBytes("k"), {'s', 0, 0, 0, 1});
  EXPECT_EQ(TBytes(full.begin(), full.begin() + 8), scramSaltedPassword("k", "s", 1, 8));
}

// The MongoDB flavour (password digest md5("user:mongo:pencil"), 10000
// iterations) with the client nonce injected: the published conversation.
TEST(MongoScram, ConversationMatchesThePublishedMongoDBExample) {
  detail::ScramSha1Client scram("user", "pencil", "fyko+d2lbbFgONRv9qkxdawL");
  EXPECT_EQ("n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL", scram.clientFirstMessage());
  EXPECT_EQ("biwsbj11c2VyLHI9ZnlrbytkMmxiYkZnT05Sdjlxa3hkYXdM",
            detail::base64OneLine(scram.clientFirstMessage()));
  // This call must come before verifyServerFinal: the expected signature depends on the salt,
  // nonce and iteration count read here. "biws" in the answer is Base64 for "n,,".
  const std::string final = scram.clientFinalMessage(
      "r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000");
  EXPECT_EQ(
      "c=biws,r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,p=MC2T8BvbmWRckDw8oWl5IVghwCY=",
      final);
  EXPECT_NO_THROW(scram.verifyServerFinal("v=UMWeI25JD1yNYZRMpZ4VHvhZ9e0="));
  try {
    // One changed letter, U to V, is enough for a refusal.
    scram.verifyServerFinal("v=VMWeI25JD1yNYZRMpZ4VHvhZ9e0=");
    FAIL() << "a wrong server signature was accepted";
  } catch (const EMongoException& e) {
    EXPECT_STREQ("Invalid server signature received.", e.what());
  }
  EXPECT_THROW(scram.verifyServerFinal(""), EMongoException);
}

TEST(MongoScram, NamesAreEscapedAndKeepTheirBlanks) {
  detail::ScramSha1Client scram("  a=b,c ", " pw ", "NONCE");
  EXPECT_EQ("n,,n=  a=3Db=2Cc ,r=NONCE", scram.clientFirstMessage());
  // The equals signs an escape brings in must not be escaped again: the comma becomes =2C, not
  // =3D2C.
  EXPECT_EQ("x=3D=3D=2C", detail::scramEscapeUserName("x==,"));
}

TEST(MongoScram, RefusesServerFirstMessagesThatDoNotFit) {
  struct Case {
    const char* serverFirst;
    const char* message;
  };
  // The server's nonce must begin with the client's and add something of its own, so "NONCE" alone
  // is refused while "NONCEabc" passes on to the later checks.
  const Case cases[] = {
      {"r=someone-elses-nonce,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000", "Invalid server nonce received."},
      {"r=NONCE,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000", "Invalid server nonce received."},
      {"r=NONCEabc,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10x00", "'10x00' is not a valid integer value"},
      {"r=NONCEabc,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=", "'' is not a valid integer value"},
      {"r=NONCEabc,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=0", "Invalid iteration count received."},
      {"r=NONCEabc,i=10", "Invalid salt received."},
  };
  for (const Case& c : cases) {
    // A new client for each case keeps a refused message from affecting the next one.
    detail::ScramSha1Client scram("user", "pencil", "NONCE");
    try {
      scram.clientFinalMessage(c.serverFirst);
      ADD_FAILURE() << c.serverFirst << " was accepted";
    } catch (const EMongoException& e) {
      EXPECT_STREQ(c.message, e.what()) << c.serverFirst;
    }
  }
}

// A client nonce ending in "s=" must not be mistaken for the salt.
TEST(MongoScram, AttributesAreReadByTheirLetter) {
  detail::ScramSha1Client scram("user", "pencil", "AAAAAAAAAAAAAs==");
  EXPECT_NO_THROW(scram.clientFinalMessage("r=AAAAAAAAAAAAAs==SERVER,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=1"));
}

TEST(MongoScram, ClientNoncesAreFreshBase64) {
  const std::string a = detail::scramClientNonce();
  const std::string b = detail::scramClientNonce();
  // Ten bytes are three groups of three and one left over, which gives 16 characters ending in
  // "==".
  EXPECT_EQ(16u, a.size());
  EXPECT_EQ("==", a.substr(14));
  EXPECT_NE(a, b);
  EXPECT_EQ(10u, base64Decode(a).size());
}

}  // namespace
