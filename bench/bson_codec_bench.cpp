// Encode and decode of a fixed set of realistic documents (flat, nested,
// arrays, binary) with our codec and with libbson, and JSON text to a
// document against libbson's JSON reader. At the end it prints, for each
// pair, libbson's time divided by ours (above 1.0: ours is faster).
//
// What each side does per iteration:
// - encode: ours writes a document of the model into a reused TBSONStream;
//   libbson appends the same values into a reused bson_t (bson_reinit).
// - decode: ours reads the bytes into a document of the model (checking
//   lengths, allocating every item); libbson validates the bytes
//   (bson_validate with UTF-8 checks of the names) and visits every value
//   with bson_iter, checking the UTF-8 of every text value too (which its
//   validate skips), so that a reader can trust what it got.
// - JSON: ours reads the text straight into a document (jsonTextToBson);
//   libbson reads it with bson_init_from_json.
// The samples include wide documents (64 and 1,000 members whose names
// share their first letters), and one JSON object of 10,000 and one of
// 50,000 members shows that converting is linear in the object's size.

#include <benchmark/benchmark.h>
#include <bson/bson.h>

#include <malloc.h>

#include <cstdio>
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

template <int N>
void wideLibbson(bson_t* b) {
  for (int i = 0; i < N; ++i) BSON_APPEND_INT32(b, wideName(i).c_str(), i * 7);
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
                           {"wide1000", wideModel<1000>, wideLibbson<1000>}};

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

void BM_Decode_Ours(benchmark::State& state, const Sample* s) {
  std::vector<uint8_t> bytes = bytesOf(*s);
  TBSONStream stream;
  stream.WriteBytes(bytes.data(), bytes.size());
  TDefaultMongoDecoder decoder;
  for (auto _ : state) {
    stream.SetPosition(0);
    IBSONObject doc = decoder.Decode(stream);
    benchmark::DoNotOptimize(doc.get());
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

void BM_Json_Ours(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    IBSONObject doc = jsonTextToBson(*text, true);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text->size()));
}

void BM_Json_Libbson(benchmark::State& state, const std::string* json) {
  const std::string& text = *json;
  for (auto _ : state) {
    bson_t b;
    bson_error_t error;
    if (!bson_init_from_json(&b, text.data(), static_cast<ssize_t>(text.size()), &error))
      state.SkipWithError(error.message);
    benchmark::DoNotOptimize(bson_get_data(&b));
    bson_destroy(&b);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // The heap is kept between iterations (for both sides): by default the C
  // library hands freed memory back to the system after each large document
  // and the next one takes page faults for it, which measures the virtual
  // memory of the machine rather than the code. --keep-default-heap runs
  // without this.
  bool defaultHeap = false;
  for (int i = 1; i < argc; ++i) defaultHeap = defaultHeap || std::string(argv[i]) == "--keep-default-heap";
  if (!defaultHeap) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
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
  // One object of n members "m0" ... with mixed values.
  auto wideJson = [](int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
      if (i) text += ", ";
      text += "\"m" + std::to_string(i) + "\": ";
      text += i % 3 == 0 ? std::to_string(i) : i % 3 == 1 ? "\"v" + std::to_string(i) + "\"" : "0.5";
    }
    return text + "}";
  };
  static const std::string order = kJson, wide10k = wideJson(10000), wide50k = wideJson(50000);
  const std::pair<const char*, const std::string*> jsons[] = {
      {"JsonToDocument", &order}, {"JsonWide10000", &wide10k}, {"JsonWide50000", &wide50k}};
  for (const auto& [name, text] : jsons) {
    benchmark::RegisterBenchmark((std::string(name) + "/ours").c_str(), BM_Json_Ours, text);
    benchmark::RegisterBenchmark((std::string(name) + "/libbson").c_str(), BM_Json_Libbson, text);
  }
  std::vector<std::string> pairs;
  for (const Sample& s : kSamples) {
    pairs.push_back(std::string("Encode/") + s.name);
    pairs.push_back(std::string("Decode/") + s.name);
  }
  pairs.push_back("JsonToDocument");
  pairs.push_back("JsonWide10000");
  pairs.push_back("JsonWide50000");
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    if (std::string(argv[i]) != "--keep-default-heap") args.push_back(argv[i]);
  std::map<std::string, double> times =
      benchratios::runAndPrintRatios(static_cast<int>(args.size()), args.data(), pairs, "ours", "libbson");
  // Linear: five times the members take about five times as long.
  for (const char* side : {"ours", "libbson"}) {
    auto small = times.find(std::string("JsonWide10000/") + side);
    auto large = times.find(std::string("JsonWide50000/") + side);
    if (small != times.end() && large != times.end())
      std::printf("JSON object of 50,000 members / of 10,000 members, %-7s: %5.2fx the time (5.00x is linear)\n",
                  side, large->second / small->second);
  }
  return 0;
}
