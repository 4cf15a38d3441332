/*
 * Checks and encodes the form that creates a bucket, and turns the cluster's HTTP replies into
 * error texts, where an empty string means success. Nothing is kept between calls: form, reply and
 * connections all come from the caller. The form check comes before the encoding, which refuses
 * nothing itself. A reply passes couchbaseClusterAnswer first and then the function for its
 * command; a command left without an answer goes to couchbaseLostAnswerOutcome, which judges by a
 * fresh GET of the bucket.
 */
#include "workspaces/couch/core/CouchbaseAdmin.h"

#include <nlohmann/json.hpp>

#include "access/bson/JsonParse.h"
#include "access/couch/CouchException.h"
#include "access/couch/CouchText.h"

using json = nlohmann::ordered_json;
using couch_detail::lower;
using couch_detail::trim;

namespace {

std::string codeText(const THttpReply& reply) {
  return "Error code: " + std::to_string(reply.status) + " " + reply.reason;
}

}  // namespace

// Stops at the first problem found. The passwords count only for "Sasl", and quota, port, replica
// and thread numbers go unchecked here.
std::string couchbaseBucketFormCheck(const TCouchbaseBucketForm& form) {
  if (trim(form.name).empty()) return "Bucket name is not specified.";
  if (form.authType == "Sasl") {
    if (trim(form.password1).empty() || trim(form.password2).empty()) return "Please specify bucket password.";
    // The password is the one typed, blanks at its ends included.
    if (form.password1 != form.password2) return "Passwords do not match.";
  }
  return {};
}

std::string formEncode(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, not characters. They must be unsigned: a negative char shifted right by 4
  // would index before the start of hex.
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // A byte becomes two hex digits, high half first: "&" (0x26) gives "%26". A literal "+"
      // becomes "%2B", so it cannot be read back as a space.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string couchbaseBucketFormText(const TCouchbaseBucketForm& form) {
  const bool sasl = form.authType == "Sasl";
  // Trimmed as in the form check, so " a b " is sent as "a+b".
  std::string text = "name=" + formEncode(trim(form.name));
  text += "&bucketType=" + formEncode(lower(form.type));
  text += "&authType=" + formEncode(lower(form.authType));
  text += std::string("&flushEnabled=") + (form.flushEnabled ? "1" : "0");
  text += "&ramQuotaMB=" + formEncode(form.ramQuota);
  text += std::string("&replicaIndex=") + (form.replicaIndex ? "1" : "0");
  text += "&replicaNumber=" + formEncode(form.replicaNumber);
  text += "&threadsNumber=" + formEncode(form.threadsNumber);
  // The password goes untrimmed, exactly as the check compared it.
  if (sasl)
    text += "&saslPassword=" + formEncode(form.password1);
  else
    text += "&proxyPort=" + formEncode(form.proxyPort);
  return text;
}

std::string couchbaseBucketPath(const std::string& bucket) {
  return "/pools/default/buckets/" + couch_detail::urlSegment(bucket);
}

THttpReply couchbaseClusterAnswer(THttpReply reply) {
  // Must run before the error functions below, which would report a 502 as a plain failure
  // although the command may have been carried out.
  if (reply.status == 502 || reply.status == 504) throw ECouchException(codeText(reply));
  return reply;
}

std::string couchbaseCreateError(const THttpReply& reply) {
  if (reply.status == 200 || reply.status == 202) return {};
  const json answer = parseJsonText(reply.body);
  // Any other body falls through to the status line. An "errors" object such as {"name":"taken"}
  // adds "name:taken" and a carriage return; values that are no strings are added as JSON text.
  if (answer.is_object() && answer.contains("errors")) {
    std::string text = "Unable to create bucket. Errors: \r";
    const json& errors = answer["errors"];
    if (errors.is_object())
      for (auto it = errors.begin(); it != errors.end(); ++it)
        text += it.key() + ":" + (it->is_string() ? it->get<std::string>() : it->dump()) + "\r";
    return text;
  }
  return "Unable to create bucket. " + codeText(reply);
}

std::string couchbaseDropError(const THttpReply& reply) {
  if (reply.status == 200 || reply.status == 404) return {};
  return "Unable to drop bucket. " + codeText(reply);
}

std::string couchbaseFlushError(const THttpReply& reply) {
  if (reply.status == 200) return {};
  return "Unable to flush bucket. " + codeText(reply) + " " + reply.body;
}

std::string couchbaseCompactError(const THttpReply& reply) {
  if (reply.status == 200) return {};
  return "Unable to compact bucket. " + codeText(reply);
}

std::string couchbaseBucketThereError(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name) {
  const THttpReply now = httpSendOnce(cli, cliSsl, "GET", couchbaseBucketPath(name));
  if (now.status == 404) return {};
  if (now.status == 200) return "Unable to create bucket. The bucket " + name + " already exists.";
  // A status such as 401 proves neither presence nor absence, so it gives an error too.
  return "Unable to create bucket. Whether the bucket " + name +
         " exists could not be read: " + codeText(now);
}

std::string couchbaseLostAnswerOutcome(THttpCli* cli, TSslHttpCli* cliSsl, TBucketCommand command,
                                       const std::string& name, const std::string& why) {
  const std::string verb = command == TBucketCommand::Create  ? "created"
                           : command == TBucketCommand::Drop  ? "dropped"
                           : command == TBucketCommand::Flush ? "flushed"
                                                              : "compacted";
  const std::string unknown = "Whether the bucket " + name + " was " + verb + " is unknown (" + why + ")";
  // Returned before any request is sent, as the bucket exists whether or not these two were
  // carried out.
  if (command == TBucketCommand::Flush || command == TBucketCommand::Compact) return unknown + ".";
  std::string failure;
  // A failing GET is caught, so the caller still gets the command's own reason along with this
  // one.
  try {
    const THttpReply now = httpSendOnce(cli, cliSsl, "GET", couchbaseBucketPath(name));
    if (now.status == 200 || now.status == 404) {
      const bool there = now.status == 200;
      // Done means there after a create, or not there after a drop: 404 after a drop compares
      // false with false and gives success, 404 after a create does not.
      if (there == (command == TBucketCommand::Create)) return {};
      return "The bucket " + name + " was not " + verb + " (" + why + ").";
    }
    failure = codeText(now);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  return unknown + "; reading it back failed: " + failure;
}
