// Encode and decode of a fixed set of realistic documents (flat, nested,
// arrays, binary) with our codec and with libbson, and the finished paths
// of JSON text against libbson's JSON reader. It prints, for each pair,
// libbson's time divided by ours (above 1.0: ours is faster).
//
// What each side does per iteration:
// - encode: ours writes a document of the model into a reused TBSONStream;
//   libbson appends the same values into a reused bson_t (bson_reinit).
// - decode: ours reads the bytes into a document of the model (checking
//   lengths, allocating every item); libbson validates the bytes
//   (bson_validate with UTF-8 checks of the names) and visits every value
//   with bson_iter, checking the UTF-8 of every text value too (which its
//   validate skips), so that a reader can trust what it got.
// - JSON to bytes: ours reads the text into a document (jsonTextToBson) and
//   writes it as BSON; libbson reads it with bson_init_from_json.
// - JSON read in full: the same conversions, then every member read once
//   through the document's member reader (a large text's members are read
//   where they are kept); "read item by item" reads every member through
//   its item instead (the items are made), against the same libbson read.
// - the load's JSON-file records: each record's text read into a document by
//   the load's call and written as BSON, against bson_init_from_json.
// The JSON samples include lists of small values and two wide objects (of
// 25,000 and 125,000 members, both made on first access) whose times show
// that both paths are linear in the object's size. After these, each in a
// process of its own: the decoder's memory per kept document, below and
// above the size from which a document gets memory of its own; the memory
// a kept document of a large text holds after 100 full readings; the memory
// held by BSON written from texts that shrink; item by item at 31, 33, 48
// and 64 KB (around the size from which a text is kept in its compact form),
// first call and warm; and large JSON documents (1 to 100 MB), first call and
// warm, with peak memory. The machine's load is printed with the figures.

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "access/bson/BSONStream.h"
#include "access/bson/BSONTypes.h"
#include "access/bson/DocumentConversions.h"
#include "access/bson/MongoDecoder.h"
#include "access/bson/MongoEncoder.h"

namespace {

const char* const kOid = "65a1f0c2e4b0a1b2c3d4e5f6";
constexpr int64_t kCreatedMs = 1700000000123;  // a date-time with milliseconds

TDateTime dateOf(int64_t ms) { return ms / 86400000.0 + 25569; }

bson_oid_t oidOf(const char* text) {
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, text);
  return oid;
}

// ---- the documents, once as model documents and once as libbson appends ----

IBSONObject flatModel() {
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", TBSONObjectId::NewFromOID(kOid))
      ->Put("customerId", 1048576)
      ->Put("firstName", "Margarethe")
      ->Put("lastName", "Lindqvist-Okafor")
      ->Put("email", "m.lindqvist@example.org")
      ->Put("phone", "+46 31 555 01 23")
      ->Put("age", 42)
      ->Put("balance", 18234.57)
      ->Put("creditLimit", int64_t{5000000000})
      ->Put("active", true)
      ->Put("created", Variant::fromDateTime(dateOf(kCreatedMs)))
      ->Put("street", "Kungsportsavenyen 12")
      ->Put("city", "Göteborg")
      ->Put("country", "SE")
      ->Put("notes", Variant::Null())
      ->Put("segment", "enterprise")
      ->Put("score", 0.8731);
  return d;
}

void flatLibbson(bson_t* b) {
  bson_oid_t oid = oidOf(kOid);
  BSON_APPEND_OID(b, "_id", &oid);
  BSON_APPEND_INT32(b, "customerId", 1048576);
  BSON_APPEND_UTF8(b, "firstName", "Margarethe");
  BSON_APPEND_UTF8(b, "lastName", "Lindqvist-Okafor");
  BSON_APPEND_UTF8(b, "email", "m.lindqvist@example.org");
  BSON_APPEND_UTF8(b, "phone", "+46 31 555 01 23");
  BSON_APPEND_INT32(b, "age", 42);
  BSON_APPEND_DOUBLE(b, "balance", 18234.57);
  BSON_APPEND_INT64(b, "creditLimit", 5000000000);
  BSON_APPEND_BOOL(b, "active", true);
  BSON_APPEND_DATE_TIME(b, "created", kCreatedMs);
  BSON_APPEND_UTF8(b, "street", "Kungsportsavenyen 12");
  BSON_APPEND_UTF8(b, "city", "Göteborg");
  BSON_APPEND_UTF8(b, "country", "SE");
  BSON_APPEND_NULL(b, "notes");
  BSON_APPEND_UTF8(b, "segment", "enterprise");
  BSON_APPEND_DOUBLE(b, "score", 0.8731);
}

IBSONObject addressModel(const char* street, const char* city, int zip) {
  IBSONObject a = TBSONObject::Create();
  a->Put("street", street)
      ->Put("city", city)
      ->Put("zip", zip)
      ->Put("geo", TBSONObject::Create()->Put("lat", 57.7089)->Put("lon", 11.9746));
  return a;
}

void addressLibbson(bson_t* parent, const char* key, const char* street, const char* city, int zip) {
  bson_t a, geo;
  bson_append_document_begin(parent, key, -1, &a);
  BSON_APPEND_UTF8(&a, "street", street);
  BSON_APPEND_UTF8(&a, "city", city);
  BSON_APPEND_INT32(&a, "zip", zip);
  bson_append_document_begin(&a, "geo", -1, &geo);
  BSON_APPEND_DOUBLE(&geo, "lat", 57.7089);
  BSON_APPEND_DOUBLE(&geo, "lon", 11.9746);
  bson_append_document_end(&a, &geo);
  bson_append_document_end(parent, &a);
}

IBSONObject nestedModel() {
  IBSONObject customer = TBSONObject::Create();
  customer->Put("name", "Margarethe Lindqvist")
      ->Put("tier", "gold")
      ->Put("billing", addressModel("Kungsportsavenyen 12", "Göteborg", 41136))
      ->Put("shipping", addressModel("Drottninggatan 5", "Stockholm", 11151));
  IBSONObject payment = TBSONObject::Create();
  payment->Put("method", "card")->Put("last4", "4242")->Put("authorized", true)->Put("amount", 1299.95);
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", TBSONObjectId::NewFromOID(kOid))
      ->Put("orderNo", int64_t{202400000123})
      ->Put("status", "shipped")
      ->Put("placed", Variant::fromDateTime(dateOf(kCreatedMs)))
      ->Put("customer", customer)
      ->Put("payment", payment)
      ->Put("channel", "web");
  return d;
}

void nestedLibbson(bson_t* b) {
  bson_oid_t oid = oidOf(kOid);
  BSON_APPEND_OID(b, "_id", &oid);
  BSON_APPEND_INT64(b, "orderNo", 202400000123);
  BSON_APPEND_UTF8(b, "status", "shipped");
  BSON_APPEND_DATE_TIME(b, "placed", kCreatedMs);
  bson_t customer, payment;
  bson_append_document_begin(b, "customer", -1, &customer);
  BSON_APPEND_UTF8(&customer, "name", "Margarethe Lindqvist");
  BSON_APPEND_UTF8(&customer, "tier", "gold");
  addressLibbson(&customer, "billing", "Kungsportsavenyen 12", "Göteborg", 41136);
  addressLibbson(&customer, "shipping", "Drottninggatan 5", "Stockholm", 11151);
  bson_append_document_end(b, &customer);
  bson_append_document_begin(b, "payment", -1, &payment);
  BSON_APPEND_UTF8(&payment, "method", "card");
  BSON_APPEND_UTF8(&payment, "last4", "4242");
  BSON_APPEND_BOOL(&payment, "authorized", true);
  BSON_APPEND_DOUBLE(&payment, "amount", 1299.95);
  bson_append_document_end(b, &payment);
  BSON_APPEND_UTF8(b, "channel", "web");
}

const char* const kTags[] = {"priority", "fragile", "gift", "express", "insured", "return", "bulk", "eu",
                             "vat",      "signed",  "b2b",  "retail",  "promo",   "loyal",  "new",  "vip"};

IBSONObject arraysModel() {
  IBSONArray readings = TBSONArray::Create();
  for (int i = 0; i < 64; ++i) readings->Put(1000 + i * 7);
  IBSONArray tags = TBSONArray::Create();
  for (const char* t : kTags) tags->Put(t);
  IBSONArray lines = TBSONArray::Create();
  for (int i = 0; i < 12; ++i) {
    IBSONObject line = TBSONObject::Create();
    line->Put("sku", "SKU-" + std::to_string(10000 + i))->Put("qty", i + 1)->Put("price", 9.95 + i);
    lines->Put(line);
  }
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", TBSONObjectId::NewFromOID(kOid))
      ->Put("readings", readings)
      ->Put("tags", tags)
      ->Put("lines", lines);
  return d;
}

void arraysLibbson(bson_t* b) {
  bson_oid_t oid = oidOf(kOid);
  BSON_APPEND_OID(b, "_id", &oid);
  char buf[16];
  const char* key;
  bson_t arr, line;
  bson_append_array_begin(b, "readings", -1, &arr);
  for (uint32_t i = 0; i < 64; ++i) {
    size_t n = bson_uint32_to_string(i, &key, buf, sizeof buf);
    bson_append_int32(&arr, key, static_cast<int>(n), 1000 + static_cast<int>(i) * 7);
  }
  bson_append_array_end(b, &arr);
  bson_append_array_begin(b, "tags", -1, &arr);
  for (uint32_t i = 0; i < 16; ++i) {
    size_t n = bson_uint32_to_string(i, &key, buf, sizeof buf);
    bson_append_utf8(&arr, key, static_cast<int>(n), kTags[i], -1);
  }
  bson_append_array_end(b, &arr);
  bson_append_array_begin(b, "lines", -1, &arr);
  for (uint32_t i = 0; i < 12; ++i) {
    size_t n = bson_uint32_to_string(i, &key, buf, sizeof buf);
    bson_append_document_begin(&arr, key, static_cast<int>(n), &line);
    std::string sku = "SKU-" + std::to_string(10000 + i);
    BSON_APPEND_UTF8(&line, "sku", sku.c_str());
    BSON_APPEND_INT32(&line, "qty", static_cast<int>(i) + 1);
    BSON_APPEND_DOUBLE(&line, "price", 9.95 + i);
    bson_append_document_end(&arr, &line);
  }
  bson_append_array_end(b, &arr);
}

std::vector<uint8_t> payload() {
  std::vector<uint8_t> p(4096);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31 + 7);
  return p;
}

IBSONObject binaryModel() {
  static const std::vector<uint8_t> data = payload();
  IBSONBinary bin = TBSONBinary::Create();
  bin->GetStream().WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", TBSONObjectId::NewFromOID(kOid))
      ->Put("fileName", "scan-0042.png")
      ->Put("contentType", "image/png")
      ->Put("length", 4096)
      ->Put("data", bin);
  return d;
}

void binaryLibbson(bson_t* b) {
  static const std::vector<uint8_t> data = payload();
  bson_oid_t oid = oidOf(kOid);
  BSON_APPEND_OID(b, "_id", &oid);
  BSON_APPEND_UTF8(b, "fileName", "scan-0042.png");
  BSON_APPEND_UTF8(b, "contentType", "image/png");
  BSON_APPEND_INT32(b, "length", 4096);
  BSON_APPEND_BINARY(b, "data", BSON_SUBTYPE_BINARY, data.data(), static_cast<uint32_t>(data.size()));
}

// A wide document: n int32 members named "field0000" ... (shared first letters).
std::string wideName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "field%04d", i);
  return name;
}

template <int N>
IBSONObject wideModel() {
  IBSONObject d = TBSONObject::Create();
  for (int i = 0; i < N; ++i) d->Put(wideName(i), i * 7);
  return d;
}

// The names are built once, outside the timed loop, as the model side's are.
template <int N>
void wideLibbson(bson_t* b) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int i = 0; i < N; ++i) out.push_back(wideName(i));
    return out;
  }();
  for (int i = 0; i < N; ++i)
    bson_append_int32(b, names[i].data(), static_cast<int>(names[i].size()), i * 7);
}

// 190 orders (each as the nested sample, with order lines) under one list: a
// nested document of about 100 KB, six levels deep.
constexpr int kOrders = 190;

IBSONObject ordersModel() {
  IBSONArray orders = TBSONArray::Create();
  for (int i = 0; i < kOrders; ++i) {
    IBSONObject order = nestedModel();
    order->Put("orderNo", int64_t{202400000000} + i);
    IBSONArray lines = TBSONArray::Create();
    for (int l = 0; l < 3; ++l)
      lines->Put(TBSONObject::Create()->Put("sku", "SKU-" + std::to_string(10000 + l))->Put("qty", l + 1));
    order->Put("lines", lines);
    orders->Put(order);
  }
  IBSONObject d = TBSONObject::Create();
  d->Put("_id", TBSONObjectId::NewFromOID(kOid))->Put("orders", orders);
  return d;
}

void ordersLibbson(bson_t* b) {
  bson_oid_t oid = oidOf(kOid);
  BSON_APPEND_OID(b, "_id", &oid);
  bson_t orders, order, lines, line;
  char buf[16];
  const char* key;
  bson_append_array_begin(b, "orders", -1, &orders);
  for (uint32_t i = 0; i < kOrders; ++i) {
    size_t n = bson_uint32_to_string(i, &key, buf, sizeof buf);
    bson_append_document_begin(&orders, key, static_cast<int>(n), &order);
    bson_t scratch = BSON_INITIALIZER;
    nestedLibbson(&scratch);
    // The nested sample with its order number replaced in place and the
    // lines appended, as the model side puts them.
    bson_iter_t it;
    bson_iter_init(&it, &scratch);
    while (bson_iter_next(&it)) {
      if (std::strcmp(bson_iter_key(&it), "orderNo") == 0)
        BSON_APPEND_INT64(&order, "orderNo", 202400000000 + i);
      else
        bson_append_iter(&order, nullptr, 0, &it);
    }
    bson_destroy(&scratch);
    bson_append_array_begin(&order, "lines", -1, &lines);
    for (uint32_t l = 0; l < 3; ++l) {
      size_t m = bson_uint32_to_string(l, &key, buf, sizeof buf);
      bson_append_document_begin(&lines, key, static_cast<int>(m), &line);
      std::string sku = "SKU-" + std::to_string(10000 + l);
      BSON_APPEND_UTF8(&line, "sku", sku.c_str());
      BSON_APPEND_INT32(&line, "qty", static_cast<int>(l) + 1);
      bson_append_document_end(&lines, &line);
    }
    bson_append_array_end(&order, &lines);
    bson_append_document_end(&orders, &order);
  }
  bson_append_array_end(b, &orders);
}

struct Sample {
  const char* name;
  IBSONObject (*model)();
  void (*libbson)(bson_t*);
};

const Sample kSamples[] = {{"flat", flatModel, flatLibbson},
                           {"nested", nestedModel, nestedLibbson},
                           {"arrays", arraysModel, arraysLibbson},
                           {"binary", binaryModel, binaryLibbson},
                           {"wide64", wideModel<64>, wideLibbson<64>},
                           {"wide1000", wideModel<1000>, wideLibbson<1000>},
                           {"orders100k", ordersModel, ordersLibbson}};

std::vector<uint8_t> bytesOf(const Sample& s) {
  bson_t b = BSON_INITIALIZER;
  s.libbson(&b);
  std::vector<uint8_t> out(bson_get_data(&b), bson_get_data(&b) + b.len);
  bson_destroy(&b);
  return out;
}

// ---- encode ----

void BM_Encode_Ours(benchmark::State& state, const Sample* s) {
  IBSONObject doc = s->model();
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  for (auto _ : state) {
    stream.SetPosition(0);
    stream.SetSize(0);
    encoder.Encode(doc);
    benchmark::DoNotOptimize(stream.Memory());
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_Encode_Libbson(benchmark::State& state, const Sample* s) {
  bson_t* b = bson_new();
  for (auto _ : state) {
    bson_reinit(b);
    s->libbson(b);
    benchmark::DoNotOptimize(bson_get_data(b));
  }
  state.SetBytesProcessed(state.iterations() * b->len);
  bson_destroy(b);
}

// ---- decode ----

// Visits every item of a decoded document with the checks libbson's side
// makes: each name and text is valid UTF-8 (the decoder keeps the bytes as
// stored, so it does not check them itself).
size_t walk(const TBSONObject& doc) {
  size_t touched = 0;
  for (int i = 0, n = doc.Count(); i < n; ++i) {
    const TBSONItem& item = *doc.GetItem(i);
    const std::string& name = item.Name();
    touched += name.size() + detail::validUtf8(name);
    const Variant& v = item.Value();
    switch (item.ValueType()) {
      case bvtString: {
        const std::string& text = v.text();
        touched += static_cast<size_t>(text[0]) + text.size() + detail::validUtf8(text);
        break;
      }
      case bvtInterface: {
        TInterfacedObject* p = v.asInterface().get();
        if (auto* child = dynamic_cast<TBSONObject*>(p))
          touched += walk(*child);
        else if (auto* oid = dynamic_cast<TBSONObjectId*>(p))
          touched += static_cast<unsigned char>(oid->GetOID()[0]);
        else if (auto* bin = dynamic_cast<TBSONBinary*>(p))
          touched += static_cast<size_t>(bin->GetStream().size()) + bin->GetStream().Memory()[0];
        break;
      }
      case bvtBoolean:
        touched += v.rawBool();
        break;
      case bvtNull:
        break;
      case bvtDouble:
      case bvtDateTime:
        touched += static_cast<size_t>(v.rawDouble());
        break;
      default:
        touched += static_cast<size_t>(v.rawInt());
        break;
    }
  }
  return touched;
}

// The same visit through the document's member reader, which reads a
// large text's members where they are kept, without making them.
class WalkReader final : public TBSONMemberReader {
 public:
  size_t touched = 0;
  bool Member(const TBSONMemberView& m) override {
    touched += m.Name().size() + detail::validUtf8(m.Name());
    switch (m.ValueType()) {
      case bvtString: {
        const std::string_view text = m.Text();
        touched += static_cast<size_t>(text.empty() ? 0 : text[0]) + text.size() + detail::validUtf8(text);
        break;
      }
      case bvtInterface:
        if (m.IsDocument()) {
          m.ReadMembers(*this);
        } else {
          TInterfacedObject* p = m.Value().asInterface().get();
          if (auto* oid = dynamic_cast<TBSONObjectId*>(p))
            touched += static_cast<unsigned char>(oid->GetOID()[0]);
          else if (auto* bin = dynamic_cast<TBSONBinary*>(p))
            touched += static_cast<size_t>(bin->GetStream().size()) + bin->GetStream().Memory()[0];
        }
        break;
      case bvtBoolean:
        touched += m.Value().rawBool();
        break;
      case bvtNull:
        break;
      case bvtDouble:
      case bvtDateTime:
        touched += static_cast<size_t>(m.Value().rawDouble());
        break;
      default:
        touched += static_cast<size_t>(m.Value().rawInt());
        break;
    }
    return true;
  }
};

size_t readWalk(const TBSONObject& doc) {
  WalkReader reader;
  doc.ReadMembers(reader);
  return reader.touched;
}

void BM_Decode_Ours(benchmark::State& state, const Sample* s) {
  std::vector<uint8_t> bytes = bytesOf(*s);
  TBSONStream stream;
  stream.WriteBytes(bytes.data(), bytes.size());
  TDefaultMongoDecoder decoder;
  for (auto _ : state) {
    stream.SetPosition(0);
    IBSONObject doc = decoder.Decode(stream);
    benchmark::DoNotOptimize(walk(*doc));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

size_t visit(bson_iter_t* it) {
  size_t touched = 0;
  while (bson_iter_next(it)) {
    touched += strlen(bson_iter_key(it));
    switch (bson_iter_type(it)) {
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY: {
        bson_iter_t child;
        if (bson_iter_recurse(it, &child)) touched += visit(&child);
        break;
      }
      case BSON_TYPE_UTF8: {
        uint32_t len;
        const char* text = bson_iter_utf8(it, &len);
        touched += text[0] + len + bson_utf8_validate(text, len, false);
        break;
      }
      case BSON_TYPE_INT32:
        touched += static_cast<size_t>(bson_iter_int32(it));
        break;
      case BSON_TYPE_INT64:
        touched += static_cast<size_t>(bson_iter_int64(it));
        break;
      case BSON_TYPE_DOUBLE:
        touched += static_cast<size_t>(bson_iter_double(it));
        break;
      case BSON_TYPE_BOOL:
        touched += bson_iter_bool(it);
        break;
      case BSON_TYPE_DATE_TIME:
        touched += static_cast<size_t>(bson_iter_date_time(it));
        break;
      case BSON_TYPE_OID:
        touched += bson_iter_oid(it)->bytes[0];
        break;
      case BSON_TYPE_BINARY: {
        bson_subtype_t sub;
        uint32_t len;
        const uint8_t* data;
        bson_iter_binary(it, &sub, &len, &data);
        touched += len + data[0];
        break;
      }
      default:
        break;
    }
  }
  return touched;
}

void BM_Decode_Libbson(benchmark::State& state, const Sample* s) {
  std::vector<uint8_t> bytes = bytesOf(*s);
  for (auto _ : state) {
    bson_t b;
    bson_init_static(&b, bytes.data(), bytes.size());
    size_t offset;
    if (!bson_validate(&b, BSON_VALIDATE_UTF8, &offset)) state.SkipWithError("invalid BSON");
    bson_iter_t it;
    bson_iter_init(&it, &b);
    benchmark::DoNotOptimize(visit(&it));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// ---- JSON text to document ----

const char* const kJson = R"({"orderNo": 202400000123, "status": "shipped", "placed": "2023-11-14T22:13:20Z",
 "customer": {"name": "Margarethe Lindqvist", "tier": "gold", "email": "m.lindqvist@example.org",
   "billing": {"street": "Kungsportsavenyen 12", "city": "Göteborg", "zip": 41136, "geo": {"lat": 57.7089, "lon": 11.9746}},
   "shipping": {"street": "Drottninggatan 5", "city": "Stockholm", "zip": 11151, "geo": {"lat": 59.3326, "lon": 18.0649}}},
 "payment": {"method": "card", "last4": "4242", "authorized": true, "amount": 1299.95, "voucher": null},
 "lines": [{"sku": "SKU-10000", "qty": 1, "price": 9.95}, {"sku": "SKU-10001", "qty": 2, "price": 10.95},
           {"sku": "SKU-10002", "qty": 3, "price": 11.95}, {"sku": "SKU-10003", "qty": 4, "price": 12.95}],
 "tags": ["priority", "fragile", "gift", "express", "insured", "return"],
 "readings": [1000, 1007, 1014, 1021, 1028, 1035, 1042, 1049, 1056, 1063, 1070, 1077, 1084, 1091, 1098, 1105],
 "channel": "web", "gift": false, "notes": "Leave at the \"back\" door"})";

// The finished paths, on equal work on both sides:
// - to bytes: ours reads the text into a document (jsonTextToBson) and
//   writes it as BSON into a new stream; libbson reads it into a new bson_t
//   (bson_init_from_json), which is its BSON.
// - read in full: ours reads the text into a document and reads every
//   member once (a large text's document makes its members then); libbson
//   reads it into a bson_t and visits every value.

size_t oursToBytes(const std::string& text) {
  IBSONObject doc = jsonTextToBson(text, true);
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  encoder.Encode(doc);
  return static_cast<size_t>(stream.size());
}

size_t libbsonToBytes(const std::string& text) {
  bson_t b;
  bson_error_t error;
  if (!bson_init_from_json(&b, text.data(), static_cast<ssize_t>(text.size()), &error)) return 0;
  size_t n = b.len;
  bson_destroy(&b);
  return n;
}

size_t oursRead(const std::string& text) {
  IBSONObject doc = jsonTextToBson(text, true);
  return readWalk(*doc) + 1;
}

// Every member read through its item: the items are made (the paths that
// look members up by name, change them or show them in a grid).
size_t oursReadItems(const std::string& text) {
  IBSONObject doc = jsonTextToBson(text, true);
  return walk(*doc) + 1;
}

size_t libbsonRead(const std::string& text) {
  bson_t b;
  bson_error_t error;
  if (!bson_init_from_json(&b, text.data(), static_cast<ssize_t>(text.size()), &error)) return 0;
  bson_iter_t it;
  size_t touched = bson_iter_init(&it, &b) ? visit(&it) + 1 : 0;
  bson_destroy(&b);
  return touched;
}

template <size_t (*Convert)(const std::string&)>
void BM_JsonPath(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    if (!Convert(*text)) state.SkipWithError("the text was not converted");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text->size()));
}

// The load's JSON-file source: each record's text, as the file's reader
// hands it over, read into a document by the load's call (jsonTextToBson
// with nulls ignored) and written as BSON, as a MongoDB target writes it;
// libbson reads each record into a bson_t.
void BM_LoadRecords_Ours(benchmark::State& state, const std::vector<std::string>* records) {
  TBSONStream stream;
  TDefaultMongoEncoder encoder;
  encoder.SetBuffer(&stream);
  size_t bytes = 0;
  for (const std::string& r : *records) bytes += r.size();
  for (auto _ : state) {
    for (const std::string& record : *records) {
      IBSONObject doc = jsonTextToBson(record, true);
      stream.SetPosition(0);
      stream.SetSize(0);
      encoder.Encode(doc);
      benchmark::DoNotOptimize(stream.Memory());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_LoadRecords_Libbson(benchmark::State& state, const std::vector<std::string>* records) {
  size_t bytes = 0;
  for (const std::string& r : *records) bytes += r.size();
  for (auto _ : state) {
    for (const std::string& record : *records) {
      bson_t b;
      bson_error_t error;
      if (!bson_init_from_json(&b, record.data(), static_cast<ssize_t>(record.size()), &error))
        state.SkipWithError(error.message);
      benchmark::DoNotOptimize(bson_get_data(&b));
      bson_destroy(&b);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// ---- large JSON documents, each conversion in a process of its own ----

// One customer record (texts, numbers, Booleans, a null, a nested address
// and a short list), about 330 bytes.
std::string customerRecord(int i) {
  char record[640];
  int n = std::snprintf(
      record, sizeof record,
      R"({"_id": "65a1f0c2e4b0a1b2%08x", "customerId": %d, "name": "Margarethe Lindqvist %d", )"
      R"("email": "customer%d@example.org", "age": %d, "balance": %d.%02d, "active": %s, )"
      R"("created": "2023-11-14T22:13:20Z", "address": {"street": "Kungsportsavenyen %d", )"
      R"("city": "Göteborg", "zip": %d}, "tags": ["priority", "gift"], "notes": null})",
      static_cast<unsigned>(i), 1000000 + i, i, i, 18 + i % 70, i % 100000, i % 100, i % 3 ? "true" : "false",
      i % 200, 41000 + i % 900);
  return std::string(record, static_cast<size_t>(n));
}

// About the given number of bytes of JSON text: an object holding a list of
// customer records.
std::string largeJson(size_t bytes) {
  std::string text = R"({"collection": "customers", "exported": "2024-01-15T08:30:00Z", "records": [)";
  text.reserve(bytes + 512);
  for (int i = 0; text.size() < bytes; ++i) {
    if (i) text += ", ";
    text += customerRecord(i);
  }
  text += "]}";
  return text;
}

// About the given number of bytes of lists of small values: an object
// holding lists of 32 readings each (integers below 1,000, a few halves,
// Booleans and nulls), about 4 bytes of text per value.
std::string smallValuesJson(size_t bytes) {
  std::string text = R"({"sensor": "line-7", "unit": "mV", "series": [)";
  text.reserve(bytes + 512);
  char value[16];
  for (int i = 0; text.size() < bytes; ++i) {
    text += i ? ", [" : "[";
    for (int j = 0; j < 32; ++j) {
      const int k = i * 32 + j;
      if (j) text += ", ";
      if (k % 29 == 0)
        text += "null";
      else if (k % 17 == 0)
        text += k % 2 ? "true" : "false";
      else if (k % 11 == 0)
        text.append(value, static_cast<size_t>(std::snprintf(value, sizeof value, "%d.5", k % 100)));
      else
        text.append(value, static_cast<size_t>(std::snprintf(value, sizeof value, "%d", (k * 37) % 1000)));
    }
    text += "]";
  }
  text += "]}";
  return text;
}

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// The peak resident memory of this process (bytes) since the last
// resetPeakResident. (The rusage maximum cannot serve: a new process started
// by the benchmark inherits its parent's.)
long peakResidentBytes() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
  }
  return kb * 1024L;
}

void resetPeakResident() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The child's part: builds the text, converts it once (the first call in
// the process) and then warm calls more, and prints the first call's CPU
// time, the median warm time, the peak memory (input text included, above
// what the process held before the text), the text's size and the first
// call's page faults. side: "ours" or "libbson", then "+bytes" (to encoded
// bytes), "+walk" (every member read) or, ours only, "+items" (every member
// read through its item); kind: "records" or "values".
int runLargeCase(const std::string& side, const std::string& kind, size_t bytes, int warmCalls) {
  resetPeakResident();
  const long before = residentBytes();
  const std::string text = kind == "values" ? smallValuesJson(bytes) : largeJson(bytes);
  const bool ours = side.rfind("ours", 0) == 0;
  const bool walkToo = side.size() > 5 && side.compare(side.size() - 5, 5, "+walk") == 0;
  const bool items = side == "ours+items";
  auto convert = [&] {
    if (items) return oursReadItems(text) > 0;
    if (ours) return (walkToo ? oursRead(text) : oursToBytes(text)) > 0;
    return (walkToo ? libbsonRead(text) : libbsonToBytes(text)) > 0;
  };
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const long faultsBefore = usage.ru_minflt;
  double start = cpuSeconds();
  bool ok = convert();
  const double first = cpuSeconds() - start;
  getrusage(RUSAGE_SELF, &usage);
  const long faults = usage.ru_minflt - faultsBefore;
  const long peak = peakResidentBytes() - before;
  std::vector<double> warm;
  for (int i = 0; i < warmCalls; ++i) {
    start = cpuSeconds();
    ok = convert() && ok;
    warm.push_back(cpuSeconds() - start);
  }
  std::sort(warm.begin(), warm.end());
  std::printf("%d %.6f %.6f %ld %zu %ld\n", ok ? 1 : 0, first, warm.empty() ? first : warm[warm.size() / 2], peak,
              text.size(), faults);
  return ok ? 0 : 1;
}

struct LargeRun {
  double first = 0, warm = 0;
  long peak = 0;
  size_t size = 0;
  long faults = 0;
};

// Runs this program in a new process with the arguments; returns what it printed.
bool spawnSelf(const std::vector<std::string>& arguments, std::string& answer) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char self[] = "/proc/self/exe";
  std::vector<std::string> args = arguments;
  std::vector<char*> argv{self};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// size: MB, or KB with a "k" after the number.
size_t sizeArgument(const std::string& size) {
  return static_cast<size_t>(std::atol(size.c_str())) << (!size.empty() && size.back() == 'k' ? 10 : 20);
}

bool spawnLargeCase(const char* side, const char* kind, const std::string& size, int warmCalls, LargeRun& out) {
  std::string answer;
  if (!spawnSelf({"--large-case", side, kind, size, std::to_string(warmCalls)}, answer))
    return false;
  int ok = 0;
  return std::sscanf(answer.c_str(), "%d %lf %lf %ld %zu %ld", &ok, &out.first, &out.warm, &out.peak, &out.size,
                     &out.faults) == 6 &&
         ok == 1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One document of 1, 10 and 100 MB of records, and of 1 and 10 MB of lists
// of small values (made in full, those take tens of times their text's
// size), each side in turn in a new process: for each finished path, the
// first call's and the warm calls' ratios, and peak memory against the
// input's size. The "to bytes" path of records is the load's JSON-file
// conversion of a record that large.
bool runLargeDocuments() {
  struct Size {
    const char* kind;
    int megabytes, runs, warmCalls;
  };
  const Size sizes[] = {{"records", 1, 5, 9},  {"records", 10, 3, 3}, {"records", 100, 3, 1},
                        {"values", 1, 5, 9},   {"values", 10, 3, 3}};
  std::printf("\nOne JSON document, each run in a new process, median CPU times; libbson time / our time\n"
              "(above 1.0: ours is faster); peak memory includes the input text:\n");
  for (const Size& size : sizes) {
    std::map<std::string, std::vector<double>> first, warm, peak;
    size_t bytes = 0;
    for (int run = 0; run < size.runs; ++run) {
      for (const char* side : {"ours+bytes", "libbson+bytes", "ours+walk", "libbson+walk", "ours+items"}) {
        LargeRun r;
        if (!spawnLargeCase(side, size.kind, std::to_string(size.megabytes), size.warmCalls, r)) {
          std::fprintf(stderr, "the %d MB %s case failed on the %s side\n", size.megabytes, size.kind, side);
          return false;
        }
        first[side].push_back(r.first);
        warm[side].push_back(r.warm);
        peak[side].push_back(static_cast<double>(r.peak));
        bytes = r.size;
      }
    }
    std::printf("  %3d MB of %s:\n", size.megabytes,
                std::string(size.kind) == "values" ? "lists of small values" : "records");
    for (const char* path : {"bytes", "walk", "items"}) {
      const std::string o = std::string("ours+") + path,
                        l = std::string("libbson+") + (std::string(path) == "items" ? "walk" : path);
      std::printf(
          "    %-13s first call %5.2fx (%8.1f ms / %8.1f ms), warm %5.2fx (%8.1f ms / %8.1f ms); "
          "peak memory: ours %5.2fx the input, libbson %5.2fx\n",
          std::string(path) == "bytes"  ? "to bytes:"
          : std::string(path) == "walk" ? "read in full:"
                                        : "item by item:",
          median(first[l]) / median(first[o]), median(first[l]) * 1e3, median(first[o]) * 1e3,
          median(warm[l]) / median(warm[o]), median(warm[l]) * 1e3, median(warm[o]) * 1e3,
          median(peak[o]) / static_cast<double>(bytes), median(peak[l]) / static_cast<double>(bytes));
    }
  }
  return true;
}

// Item by item from 3 to 64 KB (a text's documents are made on the heap
// below 4 KB, in an arena from there): records and lists of small values of
// 3, 5, 16, 31, 33, 48 and 64 KB, each side in a new process, the first call and the
// median of warm calls, with the first call's page faults; and each size's
// time per KB against 3 KB's.
bool printItemsAcrossSizes(const char* kind) {
  std::printf("\nItem by item from 3 to 64 KB (%s), each run in a new process, median CPU times; libbson's\n"
              "read in full / ours; time per KB against 3 KB's:\n",
              std::string(kind) == "values" ? "lists of small values" : "records");
  double perKb3[2] = {0, 0};
  for (int kb : {3, 5, 16, 31, 33, 48, 64}) {
    std::map<std::string, std::vector<double>> first, warm, faults;
    size_t bytes = 0;
    for (int run = 0; run < 5; ++run)
      for (const char* side : {"ours+items", "libbson+walk"}) {
        LargeRun r;
        if (!spawnLargeCase(side, kind, std::to_string(kb) + "k", 20, r)) {
          std::fprintf(stderr, "the %d KB item case failed on the %s side\n", kb, side);
          return false;
        }
        first[side].push_back(r.first);
        warm[side].push_back(r.warm);
        faults[side].push_back(static_cast<double>(r.faults));
        bytes = r.size;
      }
    const double oursWarm = median(warm["ours+items"]), theirsWarm = median(warm["libbson+walk"]);
    if (kb == 3) {
      perKb3[0] = oursWarm / static_cast<double>(bytes);
      perKb3[1] = theirsWarm / static_cast<double>(bytes);
    }
    std::printf("  %2d KB: first call %5.2fx (%6.3f ms / %6.3f ms, faults %5.0f / %5.0f), warm %5.2fx (%6.3f ms / "
                "%6.3f ms); per KB against 3 KB: ours %5.2fx, libbson %5.2fx\n",
                kb, median(first["libbson+walk"]) / median(first["ours+items"]), median(first["libbson+walk"]) * 1e3,
                median(first["ours+items"]) * 1e3, median(faults["libbson+walk"]), median(faults["ours+items"]),
                theirsWarm / oursWarm, theirsWarm * 1e3, oursWarm * 1e3,
                oursWarm / static_cast<double>(bytes) / perKb3[0], theirsWarm / static_cast<double>(bytes) / perKb3[1]);
  }
  return true;
}

// ---- the decoder's memory per kept document ----

// A BSON document of about the given size: order lines (a text, two
// numbers, a short note) under one list.
std::vector<uint8_t> linesDocument(size_t bytes) {
  bson_t b = BSON_INITIALIZER, lines, line;
  bson_oid_t oid = oidOf(kOid);
  BSON_APPEND_OID(&b, "_id", &oid);
  bson_append_array_begin(&b, "lines", -1, &lines);
  char buf[16];
  const char* key;
  for (uint32_t i = 0; b.len + lines.len < bytes - 64; ++i) {
    size_t n = bson_uint32_to_string(i, &key, buf, sizeof buf);
    bson_append_document_begin(&lines, key, static_cast<int>(n), &line);
    std::string sku = "SKU-" + std::to_string(10000 + i);
    BSON_APPEND_UTF8(&line, "sku", sku.c_str());
    BSON_APPEND_INT32(&line, "qty", static_cast<int>(i % 9) + 1);
    BSON_APPEND_DOUBLE(&line, "price", 9.95 + i);
    BSON_APPEND_UTF8(&line, "note", i % 2 ? "gift wrap" : "standard");
    bson_append_document_end(&lines, &line);
  }
  bson_append_array_end(&b, &lines);
  std::vector<uint8_t> out(bson_get_data(&b), bson_get_data(&b) + b.len);
  bson_destroy(&b);
  return out;
}

// The child's part: decodes count copies of a document of about the given
// size and keeps them all; prints the resident memory they take per
// document and the document's size. libbson keeps each as its own bson_t.
int runDecodeMemory(const std::string& side, size_t bytes, int count) {
  const std::vector<uint8_t> data = linesDocument(bytes);
  std::vector<IBSONObject> kept;
  std::vector<void*> keptLibbson;  // bson_t pointers (its alignment attribute does not carry into templates)
  kept.reserve(static_cast<size_t>(count));
  keptLibbson.reserve(static_cast<size_t>(count));
  TDefaultMongoDecoder decoder;
  const long before = residentBytes();
  for (int i = 0; i < count; ++i) {
    if (side == "ours") {
      size_t pos = 0;
      kept.push_back(decoder.Decode(data.data(), data.size(), pos));
    } else {
      keptLibbson.push_back(bson_new_from_data(data.data(), data.size()));
    }
  }
  const long after = residentBytes();
  std::printf("%ld %zu\n", (after - before) / count, data.size());
  for (void* b : keptLibbson) bson_destroy(static_cast<bson_t*>(b));
  return 0;
}

void printDecodeMemory() {
  std::printf("\nThe decoder's resident memory per kept document (300 decoded documents kept, in a new process):\n");
  for (size_t kb : {60, 63, 66, 128, 1024}) {
    long perDoc[2] = {0, 0};
    size_t size = 0;
    int n = 0;
    for (const char* side : {"ours", "libbson"}) {
      std::string answer;
      if (!spawnSelf({"--decode-memory", side, std::to_string(kb << 10), "300"}, answer) ||
          std::sscanf(answer.c_str(), "%ld %zu", &perDoc[n], &size) != 2) {
        std::fprintf(stderr, "the decoder memory case of %zu KB failed\n", kb);
        return;
      }
      ++n;
    }
    std::printf("  a document of %7.1f KB: ours %8.1f KB each (%5.2fx its size), libbson's copy %8.1f KB (%5.2fx)\n",
                static_cast<double>(size) / 1024, static_cast<double>(perDoc[0]) / 1024,
                static_cast<double>(perDoc[0]) / static_cast<double>(size), static_cast<double>(perDoc[1]) / 1024,
                static_cast<double>(perDoc[1]) / static_cast<double>(size));
  }
}

// ---- memory of readings and of written bytes ----

// About the given number of bytes of records whose objects repeat a member
// name and hold objects of their own (each such object is made for a
// reading of it).
std::string repeatedNamesJson(size_t bytes) {
  std::string text = R"({"source": "orders", "records": [)";
  text.reserve(bytes + 512);
  for (int i = 0; text.size() < bytes; ++i) {
    text += i ? ", " : "";
    text += R"({"id": )" + std::to_string(i) + R"(, "status": "new", "status": "shipped", "line": {"sku": "SKU-)" +
            std::to_string(10000 + i) + R"(", "qty": 2, "qty": 3}, "address": {"city": "Göteborg", "zip": 41136}})";
  }
  return text + "]}";
}

// The child's part: one kept document of a 447 KB text (or, for libbson,
// its bson_t), read in full 100 times in one way: "json" (AsJson),
// "readable" (AsJsonReadable), "inplace" (the member reader), "bytes"
// (written as BSON) or "items" (every item); prints the resident memory
// after the first reading and after the 100th (above what the process held
// with the document kept and unread), and the text's size.
int runReadingMemory(const std::string& side, const std::string& how) {
  const std::string text = repeatedNamesJson(447 << 10);
  long afterFirst = 0, afterAll = 0;
  if (side == "ours") {
    IBSONObject doc = jsonTextToBson(text, false);
    const long before = residentBytes();
    for (int i = 1; i <= 100; ++i) {
      size_t n = 0;
      if (how == "json")
        n = doc->AsJson().size();
      else if (how == "readable")
        n = doc->AsJsonReadable().size();
      else if (how == "inplace")
        n = readWalk(*doc);
      else if (how == "items")
        n = walk(*doc);
      else
        n = [&] {
          TBSONStream stream;
          TDefaultMongoEncoder encoder;
          encoder.SetBuffer(&stream);
          encoder.Encode(doc);
          return static_cast<size_t>(stream.size());
        }();
      benchmark::DoNotOptimize(n);
      if (i == 1) afterFirst = residentBytes() - before;
    }
    afterAll = residentBytes() - before;
  } else {
    bson_t b;
    bson_error_t error;
    if (!bson_init_from_json(&b, text.data(), static_cast<ssize_t>(text.size()), &error)) return 1;
    const long before = residentBytes();
    for (int i = 1; i <= 100; ++i) {
      size_t n = 0;
      if (how == "json" || how == "readable") {
        char* json = bson_as_relaxed_extended_json(&b, &n);
        bson_free(json);
      } else {
        bson_iter_t it;
        n = bson_iter_init(&it, &b) ? visit(&it) : 0;
      }
      benchmark::DoNotOptimize(n);
      if (i == 1) afterFirst = residentBytes() - before;
    }
    afterAll = residentBytes() - before;
    bson_destroy(&b);
  }
  std::printf("%ld %ld %zu\n", afterFirst, afterAll, text.size());
  return 0;
}

void printReadingMemory() {
  std::printf("\nOne kept document of a 447 KB text whose objects repeat a member name, read in full 100 times\n"
              "(each way in a new process): resident memory above the unread document after the first and\n"
              "after the 100th reading, against the text's size; libbson reads its bson_t (as JSON text, or\n"
              "visiting every value):\n");
  for (const char* how : {"json", "readable", "inplace", "bytes", "items"}) {
    long ours[2] = {0, 0}, theirs[2] = {0, 0};
    size_t size = 0;
    for (const char* side : {"ours", "libbson"}) {
      std::string answer;
      long* into = std::string(side) == "ours" ? ours : theirs;
      if (!spawnSelf({"--reading-memory", side, how}, answer) ||
          std::sscanf(answer.c_str(), "%ld %ld %zu", &into[0], &into[1], &size) != 3) {
        std::fprintf(stderr, "the reading memory case %s failed\n", how);
        return;
      }
    }
    const double text = static_cast<double>(size);
    std::printf("  %-9s ours %6.2fx the text after 1, %6.2fx after 100; libbson %6.2fx after 1, %6.2fx after 100\n",
                how, static_cast<double>(ours[0]) / text, static_cast<double>(ours[1]) / text,
                static_cast<double>(theirs[0]) / text, static_cast<double>(theirs[1]) / text);
  }
}

// About the given number of bytes of records whose texts shrink on their
// way into a document: blanks trimmed, "&quot;" for a quote, and members
// the BSON leaves out ("_transientFields").
std::string shrinkingJson(size_t bytes) {
  std::string text = R"({"_transientFields": {"cache": ")" + std::string(bytes / 4, 'c') + R"("}, "records": [)";
  text.reserve(bytes + 512);
  for (int i = 0; text.size() < bytes; ++i) {
    text += i ? ", " : "";
    text += R"({"name": ")" + std::string(40, ' ') + "item " + std::to_string(i) + std::string(40, ' ') +
            R"(", "quote": "&quot;&quot;&quot;&quot;&quot;&quot;", "_transientFields": ")" + std::string(60, 't') +
            R"("})";
  }
  return text + "]}";
}

// The child's part: a text of about the given size converted (ours: read
// into a document and written as BSON, "ours-read" with its top level read
// first, as the MongoDB import reads it; libbson: bson_init_from_json);
// prints the resident memory the written bytes hold (ours: above the
// document before it was written), the bytes written and the text's size.
int runOutputMemory(const std::string& side, size_t bytes) {
  const std::string text = shrinkingJson(bytes);
  long held = 0;
  size_t written = 0;
  if (side == "ours" || side == "ours-read") {
    IBSONObject doc = jsonTextToBson(text, false);
    if (side == "ours-read") doc->Find("records");
    const long before = residentBytes();
    TBSONStream stream;
    TDefaultMongoEncoder encoder;
    encoder.SetBuffer(&stream);
    encoder.Encode(doc);
    held = residentBytes() - before;
    written = static_cast<size_t>(stream.size());
  } else {
    const long before = residentBytes();
    bson_t b;
    bson_error_t error;
    if (!bson_init_from_json(&b, text.data(), static_cast<ssize_t>(text.size()), &error)) return 1;
    held = residentBytes() - before;
    written = b.len;
    bson_destroy(&b);
  }
  std::printf("%ld %zu %zu\n", held, written, text.size());
  return 0;
}

void printOutputMemory() {
  std::printf("\nBSON written from texts that shrink (trimmed blanks, &quot;, _transientFields), in a new\n"
              "process each: resident memory held by the written bytes against their number:\n");
  for (size_t mb : {1, 10}) {
    long held[3] = {0, 0, 0};
    size_t written[3] = {0, 0, 0}, size = 0;
    int n = 0;
    for (const char* side : {"ours", "ours-read", "libbson"}) {
      std::string answer;
      if (!spawnSelf({"--output-memory", side, std::to_string(mb << 20)}, answer) ||
          std::sscanf(answer.c_str(), "%ld %zu %zu", &held[n], &written[n], &size) != 3) {
        std::fprintf(stderr, "the output memory case of %zu MB failed\n", mb);
        return;
      }
      ++n;
    }
    std::printf(
        "  %2zu MB of text, %7.1f KB written: ours holds %5.2fx the written bytes (%5.2fx with its top level read "
        "first), libbson %5.2fx\n",
        mb, static_cast<double>(written[0]) / 1024, static_cast<double>(held[0]) / static_cast<double>(written[0]),
        static_cast<double>(held[1]) / static_cast<double>(written[1]),
        static_cast<double>(held[2]) / static_cast<double>(written[2]));
  }
}

// The machine's load average, printed with the figures.
void printLoad() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("\nMachine load (1, 5, 15 minutes): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  // The heap is the C library's default, as in the program.
  // --large-case <side> <kind> <MB, or KB with "k"> <warm calls>,
  // --decode-memory <side> <bytes> <count>, --reading-memory <side> <how>
  // and --output-memory <side> <bytes>: one case in a process of its own (the parent runs
  // them); --large-only: only the rows of cases in processes of their own;
  // --memory-and-items: those without the large documents; --no-large:
  // without them.
  if (argc == 6 && std::string(argv[1]) == "--large-case")
    return runLargeCase(argv[2], argv[3], sizeArgument(argv[4]), std::atoi(argv[5]));
  if (argc == 5 && std::string(argv[1]) == "--decode-memory")
    return runDecodeMemory(argv[2], static_cast<size_t>(std::atol(argv[3])), std::atoi(argv[4]));
  if (argc == 4 && std::string(argv[1]) == "--reading-memory") return runReadingMemory(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--output-memory")
    return runOutputMemory(argv[2], static_cast<size_t>(std::atol(argv[3])));
  bool largeOnly = false, withLarge = true, smallOnly = false;
  for (int i = 1; i < argc; ++i) {
    largeOnly = largeOnly || std::string(argv[i]) == "--large-only";
    withLarge = withLarge && std::string(argv[i]) != "--no-large";
    smallOnly = smallOnly || std::string(argv[i]) == "--memory-and-items";
  }
  printLoad();
  if (smallOnly) {
    printDecodeMemory();
    printReadingMemory();
    printOutputMemory();
    const bool ok = printItemsAcrossSizes("records") && printItemsAcrossSizes("values");
    printLoad();
    return ok ? 0 : 1;
  }
  if (largeOnly) {
    printDecodeMemory();
    printReadingMemory();
    printOutputMemory();
    const bool ok = printItemsAcrossSizes("records") && printItemsAcrossSizes("values") && runLargeDocuments();
    printLoad();
    return ok ? 0 : 1;
  }
  // The two sides must build the same bytes.
  for (const Sample& s : kSamples) {
    TBSONStream stream;
    TDefaultMongoEncoder encoder;
    encoder.SetBuffer(&stream);
    encoder.Encode(s.model());
    std::vector<uint8_t> ours(stream.Memory(), stream.Memory() + stream.size());
    if (ours != bytesOf(s)) {
      std::fprintf(stderr, "the %s document differs between the two sides\n", s.name);
      return 1;
    }
  }
  for (const Sample& s : kSamples) {
    benchmark::RegisterBenchmark((std::string("Encode/") + s.name + "/ours").c_str(), BM_Encode_Ours, &s);
    benchmark::RegisterBenchmark((std::string("Encode/") + s.name + "/libbson").c_str(), BM_Encode_Libbson,
                                 &s);
    benchmark::RegisterBenchmark((std::string("Decode/") + s.name + "/ours").c_str(), BM_Decode_Ours, &s);
    benchmark::RegisterBenchmark((std::string("Decode/") + s.name + "/libbson").c_str(), BM_Decode_Libbson,
                                 &s);
  }
  // One object of n members "m0" ... with mixed values. Both sizes are above
  // the size from which documents are made on first access, so that the
  // larger one does the same work per member as the smaller.
  auto wideJson = [](int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
      if (i) text += ", ";
      text += "\"m" + std::to_string(i) + "\": ";
      text += i % 3 == 0 ? std::to_string(i) : i % 3 == 1 ? "\"v" + std::to_string(i) + "\"" : "0.5";
    }
    return text + "}";
  };
  static const std::string order = kJson, values = smallValuesJson(64 << 10), wide25k = wideJson(25000),
                           wide125k = wideJson(125000), records31k = largeJson(31 << 10),
                           records33k = largeJson(33 << 10), records48k = largeJson(48 << 10),
                           records64k = largeJson(64 << 10);
  const std::pair<const char*, const std::string*> jsons[] = {
      {"Order", &order},           {"SmallValues64k", &values},     {"Wide25000", &wide25k},
      {"Wide125000", &wide125k},   {"Records31k", &records31k},     {"Records33k", &records33k},
      {"Records48k", &records48k}, {"Records64k", &records64k}};
  std::vector<std::string> pairs;
  for (const Sample& s : kSamples) {
    pairs.push_back(std::string("Encode/") + s.name);
    pairs.push_back(std::string("Decode/") + s.name);
  }
  for (const auto& [name, text] : jsons) {
    const std::string bytesRow = std::string("JsonToBytes/") + name, readRow = std::string("JsonRead/") + name;
    benchmark::RegisterBenchmark((bytesRow + "/ours").c_str(), BM_JsonPath<oursToBytes>, text);
    benchmark::RegisterBenchmark((bytesRow + "/libbson").c_str(), BM_JsonPath<libbsonToBytes>, text);
    benchmark::RegisterBenchmark((readRow + "/ours").c_str(), BM_JsonPath<oursRead>, text);
    benchmark::RegisterBenchmark((readRow + "/libbson").c_str(), BM_JsonPath<libbsonRead>, text);
    // Item by item, against the same libbson read.
    const std::string itemsRow = std::string("JsonReadItems/") + name;
    benchmark::RegisterBenchmark((itemsRow + "/ours").c_str(), BM_JsonPath<oursReadItems>, text);
    benchmark::RegisterBenchmark((itemsRow + "/libbson").c_str(), BM_JsonPath<libbsonRead>, text);
    pairs.push_back(bytesRow);
    pairs.push_back(readRow);
    pairs.push_back(itemsRow);
  }
  // A JSON file of 20,000 customer records, record by record.
  static const std::vector<std::string> records = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 20000; ++i) out.push_back(customerRecord(i));
    return out;
  }();
  benchmark::RegisterBenchmark("LoadJsonFileRecords/ours", BM_LoadRecords_Ours, &records);
  benchmark::RegisterBenchmark("LoadJsonFileRecords/libbson", BM_LoadRecords_Libbson, &records);
  pairs.push_back("LoadJsonFileRecords");
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    if (std::string(argv[i]) != "--no-large") args.push_back(argv[i]);
  std::map<std::string, double> times =
      benchratios::runAndPrintRatios(static_cast<int>(args.size()), args.data(), pairs, "ours", "libbson");
  // Linear: five times the members take about five times as long.
  for (const char* row : {"JsonToBytes", "JsonRead", "JsonReadItems"})
    for (const char* side : {"ours", "libbson"}) {
      auto small = times.find(std::string(row) + "/Wide25000/" + side);
      auto large = times.find(std::string(row) + "/Wide125000/" + side);
      if (small != times.end() && large != times.end())
        std::printf(
            "%-13s JSON object of 125,000 members / of 25,000, %-7s: %5.2fx the time (5.00x is linear)\n",
            row, side, large->second / small->second);
    }
  // Item by item from 31 to 64 KB: the time per KB of text against 31 KB.
  for (const char* side : {"ours", "libbson"}) {
    auto at31 = times.find(std::string("JsonReadItems/Records31k/") + side);
    if (at31 == times.end()) continue;
    std::printf("JsonReadItems %-7s time per KB of text against 31 KB:", side);
    for (int kb : {33, 48, 64}) {
      auto at = times.find("JsonReadItems/Records" + std::to_string(kb) + "k/" + side);
      if (at != times.end()) std::printf("  %d KB %5.2fx", kb, (at->second / kb) / (at31->second / 31));
    }
    std::printf("\n");
  }
  printLoad();
  if (!withLarge) return 0;
  printDecodeMemory();
  printReadingMemory();
  printOutputMemory();
  const bool ok = printItemsAcrossSizes("records") && printItemsAcrossSizes("values") && runLargeDocuments();
  printLoad();
  return ok ? 0 : 1;
}
