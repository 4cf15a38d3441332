'use strict';
// Test-only commands for the edit corpus, which no real server has:
//   {rudoTestInsertExtendedJson: <collection>, documents: [<text>...]}
//     inserts each canonical Extended JSON text as the reference BSON
//     implementation reads it (every type as written, Decimal128 included);
//   {rudoTestStoredDocuments: <collection>}
//     answers {documents: [{bytes: <binary>, json: <text>, shell: <text>}...]}
//     in natural order: each stored document's exact BSON bytes, its
//     canonical Extended JSON, and the line a MongoDB 3.x shell prints for it;
//   {rudoTestExtendedJsonBytes: <text>}
//     answers {bytes: <binary>}: the BSON of a canonical Extended JSON text.
const B = require('bson');

const EJSON_OPTIONS = { relaxed: false };

function two(n) { return String(n).padStart(2, '0'); }

function isoDate(ms) {
  const d = new Date(Number(ms));
  const frac = d.getUTCMilliseconds();
  return `${String(d.getUTCFullYear()).padStart(4, '0')}-${two(d.getUTCMonth() + 1)}-${two(d.getUTCDate())}T` +
    `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}` +
    (frac ? `.${String(frac).padStart(3, '0')}` : '') + 'Z';
}

function shellNumber(n) {
  if (Number.isNaN(n)) return 'NaN';
  if (!Number.isFinite(n)) return n > 0 ? 'Infinity' : '-Infinity';
  if (Object.is(n, -0)) return '-0';
  return String(n);
}

function uuidText(buffer) {
  const h = Buffer.from(buffer).toString('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// A value as the 3.x shell's find() prints it (tojson on one line).
function shell(v) {
  if (v === null || v === undefined) return 'null';
  if (typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') return shellNumber(v);
  if (v instanceof Date) return `ISODate("${isoDate(v.getTime())}")`;
  if (Array.isArray(v)) return v.length ? `[ ${v.map(shell).join(', ')} ]` : '[ ]';
  switch (v._bsontype) {
    case 'Int32': return String(v.value);
    case 'Double': return shellNumber(v.value);
    case 'Long': {
      const n = Number(v.toString());
      return Number.isSafeInteger(n) ? `NumberLong(${v.toString()})` : `NumberLong("${v.toString()}")`;
    }
    case 'ObjectId': case 'ObjectID': return `ObjectId("${v.toHexString()}")`;
    case 'Binary': {
      const bytes = v.buffer.subarray ? v.buffer.subarray(0, v.position) : v.buffer;
      if (v.sub_type === 4 && bytes.length === 16) return `UUID("${uuidText(bytes)}")`;
      return `BinData(${v.sub_type},"${Buffer.from(bytes).toString('base64')}")`;
    }
    case 'Timestamp': return `Timestamp(${v.high >>> 0}, ${v.low >>> 0})`;
    case 'MinKey': return '{ "$minKey" : 1 }';
    case 'MaxKey': return '{ "$maxKey" : 1 }';
    case 'Code': return v.scope ? `{ "code" : ${JSON.stringify(v.code)}, "scope" : ${shell(v.scope)} }`
      : `{ "code" : ${JSON.stringify(v.code)} }`;
    case 'Decimal128': return `NumberDecimal("${v.toString()}")`;
    case 'BSONRegExp': return `/${v.pattern}/${v.options}`;
    default: break;
  }
  const keys = Object.keys(v);
  if (!keys.length) return '{ }';
  return `{ ${keys.map((k) => `${JSON.stringify(k)} : ${shell(v[k])}`).join(', ')} }`;
}

function register(command, store, collectionArg) {
  command(['rudoTestInsertExtendedJson'], { run: (ctx) => {
    const c = store.collectionOrCreate(ctx.db, collectionArg(ctx));
    for (const text of ctx.raw.documents) c.insert(B.EJSON.parse(String(text), EJSON_OPTIONS));
    return {};
  } });
  command(['rudoTestStoredDocuments'], { run: (ctx) => {
    const c = store.collection(ctx.db, collectionArg(ctx));
    const documents = (c ? c.records : []).map((r) => {
      const raw = B.deserialize(r.bytes, { promoteValues: false, promoteBuffers: false, bsonRegExp: true });
      const shown = B.deserialize(r.bytes, { promoteValues: false, bsonRegExp: true });
      return { bytes: new B.Binary(r.bytes), json: B.EJSON.stringify(raw, EJSON_OPTIONS), shell: shell(shown) };
    });
    return { documents };
  } });
  command(['rudoTestExtendedJsonBytes'], { run: (ctx) => {
    const text = String(ctx.raw.rudoTestExtendedJsonBytes);
    return { bytes: new B.Binary(Buffer.from(B.serialize(B.EJSON.parse(text, EJSON_OPTIONS)))) };
  } });
}

module.exports = { register };
