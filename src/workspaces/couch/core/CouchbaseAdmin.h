#pragma once

// Bucket administration of the Couchbase window, without the window: the
// "Create Bucket" form and how the cluster's answers to create, drop, flush
// and compact are judged. Each request is sent once (httpSendOnce).

#include <string>

#include "access/couch/HttpHelpers.h"

// The "Create Bucket" page's values, as text, with the page's defaults.
struct TCouchbaseBucketForm {
  std::string name;
  std::string type = "Couchbase";  // "Couchbase" or "Memcached"
  std::string authType = "None";   // "None" or "Sasl"
  std::string password1, password2;
  bool flushEnabled = false;
  std::string proxyPort = "20000";
  std::string ramQuota = "100";
  bool replicaIndex = false;
  std::string replicaNumber = "1";
  std::string threadsNumber = "2";
};

// "Bucket name is not specified.", "Please specify bucket password.",
// "Passwords do not match.", or empty when the form may be sent.
std::string couchbaseBucketFormCheck(const TCouchbaseBucketForm& form);
// The form as sent: name, bucketType, authType, flushEnabled, ramQuotaMB,
// replicaIndex, replicaNumber, threadsNumber and proxyPort ("None") or
// saslPassword ("Sasl"), each value form-encoded so that "&" or "=" in a
// name or password cannot add or change a field.
std::string couchbaseBucketFormText(const TCouchbaseBucketForm& form);
// application/x-www-form-urlencoded text of a value.
std::string formEncode(const std::string& value);
// "/pools/default/buckets/" and the bucket, percent-encoded.
std::string couchbaseBucketPath(const std::string& bucket);

// The cluster's answer to a bucket command. A gateway's own answer in its
// place (502 Bad Gateway, 504 Gateway Timeout) tells nothing of what the
// cluster did with the request: it raises ECouchException with its status
// line, as a request that got no answer does, so that the command is
// settled by reading the bucket back (couchbaseLostAnswerOutcome).
THttpReply couchbaseClusterAnswer(THttpReply reply);

// The error of an answer, or empty for success. Create: 200 or 202
// (Accepted, as a 2.x cluster answers); the server's "errors" one per line.
std::string couchbaseCreateError(const THttpReply& reply);
// Drop: 200, or 404 (the bucket is gone already).
std::string couchbaseDropError(const THttpReply& reply);
// Flush: 200 only (404 names no bucket and is an error).
std::string couchbaseFlushError(const THttpReply& reply);
// Compact: 200.
std::string couchbaseCompactError(const THttpReply& reply);

// Read before a bucket is created: empty when the cluster has no bucket of
// the name (404); "Unable to create bucket. The bucket <name> already
// exists." when it has (a create would be refused, and reading the bucket
// back after a lost answer would take it for created); else why it could
// not be read. Raises ECouchException when no whole answer came.
std::string couchbaseBucketThereError(THttpCli* cli, TSslHttpCli* cliSsl, const std::string& name);

// A bucket command whose answer did not come (`why`: what its request
// raised, a Cancel, a time-out, an answer cut short or a gateway's own
// answer) is settled by reading
// the bucket back: empty when the command is seen done (a created bucket
// there, a dropped one gone); else "The bucket <name> was not <created |
// dropped> (<why>)." or, where it cannot be read back, "Whether the bucket
// <name> was <...> is unknown (<why>)...". What a flush or a compaction did
// cannot be read back: its outcome is always unknown.
enum class TBucketCommand { Create, Drop, Flush, Compact };
std::string couchbaseLostAnswerOutcome(THttpCli* cli, TSslHttpCli* cliSsl, TBucketCommand command,
                                       const std::string& name, const std::string& why);
