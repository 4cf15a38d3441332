// Runs shell commands of the SQL-to-MongoDB translator on a fixture
// collection with mingo and reports what each one removed or changed.
//
//   node sql_to_mongo_meaning.js <cases.json>
//
// <cases.json> holds {"fixture": [documents], "commands": [command texts]}.
// Each command runs on a fresh copy of the fixture, whatever collection it
// names. Output: one JSON list with, per command, {"collection", "removed"}
// for a remove and {"collection", "changed", "documents"} for an update (the
// _id values in order, and the changed documents afterwards), or {"error"};
// "after" holds the whole collection after a remove or an update. A find,
// distinct or group gives {"collection", "rows"}: each row a list of values
// (a find's in the order of its projection, a missing field as null; a
// group's in the order of its result members). In the fixture an ObjectId
// is written {"$oid": hex}; in the output it is its hex text. A 64-bit
// integer is written {"$numberLong": digits} in the fixture and as its
// digits (a text) in the output, so that no digit is lost on the way.
'use strict';

const fs = require('fs');
const path = require('path');
const mingo = require(path.join(__dirname, '..', 'peers', 'node_modules', 'mingo'));

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// The shell's ObjectId: equal to another of the same digits, ordered by
// its digits, written as its hex text.
class ObjectIdValue {
  constructor(hex) {
    this.hex = String(hex).toLowerCase();
  }
  toString() {
    return this.hex;
  }
  toJSON() {
    return this.hex;
  }
}

function ObjectId(hex) {
  return new ObjectIdValue(hex);
}

// The shell's NumberLong: equal to another of the same digits, a number
// to arithmetic. A plain number is never equal to it, as a double beyond
// 2^53 is not equal to the 64-bit integer it was rounded from.
function NumberLong(digits) {
  if (!(this instanceof NumberLong)) return new NumberLong(digits);
  this.digits = String(BigInt(digits));
}
NumberLong.prototype.toString = function () {
  return this.digits;
};
NumberLong.prototype.toJSON = function () {
  return this.digits;
};
NumberLong.prototype.valueOf = function () {
  return Number(this.digits);
};

const single = (v, key) => v && typeof v === 'object' && Object.keys(v).length === 1 && typeof v[key] === 'string';
const reviveIds = (_, v) => (single(v, '$oid') ? ObjectId(v.$oid) : single(v, '$numberLong') ? NumberLong(v.$numberLong) : v);
const fixtureText = JSON.stringify(input.fixture);

function run(command) {
  const docs = JSON.parse(fixtureText, reviveIds);
  const outcome = {};
  const rowsOf = (list) => list.map((r) => Object.values(r));
  const cursor = (list, fields) => {
    const c = {
      rows: list,
      fields,
      sort(spec) {
        const keys = Object.entries(spec);
        const value = (d, k) => (d[k] === undefined ? null : d[k]);
        c.rows = [...c.rows].sort((x, y) => {
          for (const [k, dir] of keys) {
            const a = value(x, k);
            const b = value(y, k);
            if (a === b) continue;
            if (a === null) return -dir;
            if (b === null) return dir;
            return (a < b ? -1 : 1) * dir;
          }
          return 0;
        });
        return c;
      },
      // As on the server, the skip comes before the limit whatever their
      // order in the code, and a limit of 0 sets none.
      limit(n) {
        c.limitBy = n;
        return c;
      },
      skip(n) {
        c.skipBy = n;
        return c;
      },
      result() {
        const rows = c.rows.slice(c.skipBy || 0);
        return c.limitBy > 0 ? rows.slice(0, c.limitBy) : rows;
      },
    };
    return c;
  };
  const collection = (name) => ({
    find(query, projection, ...rest) {
      if (rest.length) throw new Error('find takes two arguments');
      const q = new mingo.Query(query);
      const fields = Object.keys(projection).filter((k) => projection[k] === 1);
      outcome.collection = name;
      return cursor(docs.filter((d) => q.test(d)), fields.length ? fields : null);
    },
    distinct(field, query, ...rest) {
      if (rest.length) throw new Error('distinct takes two arguments');
      const q = new mingo.Query(query);
      const seen = new Map();
      for (const d of docs.filter((x) => q.test(x)))
        if (d[field] !== undefined && !seen.has(JSON.stringify(d[field]))) seen.set(JSON.stringify(d[field]), d[field]);
      outcome.collection = name;
      return [...seen.values()].map((v) => ({ [field]: v }));
    },
    // The group command: a row per distinct key (a missing key field as
    // null), the key members first, then the accumulators.
    group(spec, ...rest) {
      if (rest.length) throw new Error('group takes one argument');
      const q = new mingo.Query(spec.cond || {});
      const groups = new Map();
      const out = [];
      for (const d of docs.filter((x) => q.test(x))) {
        const key = {};
        for (const k of Object.keys(spec.key || {})) key[k] = d[k] === undefined ? null : d[k];
        const id = JSON.stringify(key);
        if (!groups.has(id)) {
          const prev = JSON.parse(JSON.stringify(spec.initial));
          groups.set(id, { key, prev });
          out.push(groups.get(id));
        }
        spec.reduce(d, groups.get(id).prev);
      }
      for (const g of out) if (spec.finalize) spec.finalize(g.prev);
      outcome.collection = name;
      return out.map((g) => Object.assign({}, g.key, g.prev));
    },
    remove(query, ...rest) {
      if (rest.length) throw new Error('remove takes one argument');
      const q = new mingo.Query(query);
      outcome.collection = name;
      outcome.removed = docs.filter((d) => q.test(d)).map((d) => d._id);
      for (let i = docs.length - 1; i >= 0; --i) if (q.test(docs[i])) docs.splice(i, 1);
    },
    update(query, change, options, ...rest) {
      if (rest.length) throw new Error('update takes three arguments');
      const q = new mingo.Query(query);
      let matched = docs.filter((d) => q.test(d));
      if (!options || options.multi !== true) matched = matched.slice(0, 1);
      for (const d of matched) {
        for (const [k, v] of Object.entries(change.$set || {})) d[k] = v;
        for (const k of Object.keys(change.$unset || {})) delete d[k];
      }
      outcome.collection = name;
      outcome.changed = matched.map((d) => d._id);
      outcome.documents = matched;
    },
  });
  const db = new Proxy({}, { get: (_, name) => collection(String(name)) });
  try {
    const value = new Function('db', 'ObjectId', 'NumberLong', 'return ' + command)(db, ObjectId, NumberLong);
    if (value && value.rows) {
      const fields = value.fields;
      const rows = value.result();
      outcome.rows = fields ? rows.map((d) => fields.map((k) => (d[k] === undefined ? null : d[k]))) : rowsOf(rows);
    } else if (Array.isArray(value)) {
      outcome.rows = rowsOf(value);
    } else {
      outcome.after = docs;
    }
  } catch (e) {
    return { error: String(e) };
  }
  return outcome;
}

process.stdout.write(JSON.stringify(input.commands.map(run)));
