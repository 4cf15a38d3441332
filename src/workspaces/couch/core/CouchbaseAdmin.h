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

// The error of an answer, or empty for success. Create: 200 or 202
// (Accepted, as a 2.x cluster answers); the server's "errors" one per line.
std::string couchbaseCreateError(const THttpReply& reply);
// Drop: 200, or 404 (the bucket is gone already).
std::string couchbaseDropError(const THttpReply& reply);
// Flush: 200 only (404 names no bucket and is an error).
std::string couchbaseFlushError(const THttpReply& reply);
// Compact: 200.
std::string couchbaseCompactError(const THttpReply& reply);
