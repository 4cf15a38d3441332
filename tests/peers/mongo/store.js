'use strict';
// Databases, collections, indexes and users of the test server, held in
// memory. Every document is kept as the BSON bytes the client sent (so each
// value keeps its exact BSON type on the way back) and as a plain JavaScript
// view for mingo, which supplies MongoDB's query and update semantics.
const B = require('bson');
const mingo = require('mingo');
require('mingo/init/system');
const shell = require('./shell');

const RAW_OPTIONS = { promoteValues: false, bsonRegExp: true };
const MAX_BSON_SIZE = 16 * 1024 * 1024;

class ServerError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

const { isPlainObject } = shell;

// BSON regular expressions become JavaScript ones (without the stateful "g")
// so that mingo can match them.
function forQuery(v) {
  if (Array.isArray(v)) return v.map(forQuery);
  if (v && v._bsontype === 'BSONRegExp') {
    const flags = [...new Set(v.options.split('').filter((c) => 'ims'.includes(c)))].join('');
    try {
      return new RegExp(v.pattern, flags);
    } catch (e) {
      throw new ServerError(2, `Regular expression is invalid: ${e.message}`);
    }
  }
  if (isPlainObject(v)) {
    const out = {};
    for (const k of Object.keys(v)) out[k] = forQuery(v[k]);
    return out;
  }
  // mingo compares values of other classes by their text: give the BSON
  // values that have none theirs, so that {$eq: MinKey} or code matches as
  // on a server.
  if (v && v._bsontype && v.toString === Object.prototype.toString) {
    const text = B.EJSON.stringify(v, { relaxed: false });
    Object.defineProperty(v, 'toString', { value: () => text, enumerable: false });
  }
  return v;
}

function viewOf(bytes) { return forQuery(B.deserialize(bytes, { bsonRegExp: true })); }
function rawOf(bytes) { return B.deserialize(bytes, RAW_OPTIONS); }

function getPath(obj, path) {
  let cur = obj;
  for (const part of path.split('.')) {
    if (cur === null || cur === undefined || typeof cur !== 'object') return undefined;
    cur = cur[part];
  }
  return cur;
}

function setPath(obj, path, value) {
  const parts = path.split('.');
  let cur = obj;
  for (let i = 0; i < parts.length - 1; i++) {
    if (!isPlainObject(cur[parts[i]])) cur[parts[i]] = {};
    cur = cur[parts[i]];
  }
  cur[parts[parts.length - 1]] = value;
}

function sameValue(a, b) {
  return B.EJSON.stringify(forQuery(a) ?? null, { relaxed: true }) === B.EJSON.stringify(forQuery(b) ?? null, { relaxed: true });
}

function compileFilter(filter) {
  try {
    const q = new mingo.Query(filter || {});
    return (view) => q.test(view);
  } catch (e) {
    throw new ServerError(2, e.message);
  }
}

// A number that may arrive wrapped (Int32, Long, Double).
function plainNumber(v) {
  return v !== null && typeof v === 'object' && typeof v.toNumber === 'function' ? v.toNumber()
    : v !== null && typeof v === 'object' && typeof v.valueOf === 'function' ? v.valueOf() : v;
}

// A projection of legacy queries: inclusion or exclusion of (dotted) paths,
// and {$slice: n} or {$slice: [skip, limit]} of a list at a (dotted) path.
function compileProjection(fields) {
  if (!fields) return null;
  const keys = Object.keys(fields);
  if (!keys.length) return null;
  const tree = {};
  const slices = [];
  let mode = null;
  let withId = true;
  for (const k of keys) {
    const v = fields[k];
    if (isPlainObject(v) && Object.keys(v).length === 1 && v.$slice !== undefined) {
      const spec = Array.isArray(v.$slice) ? v.$slice.map(plainNumber) : plainNumber(v.$slice);
      if (!(Number.isInteger(spec) || (Array.isArray(spec) && spec.length === 2 && spec.every(Number.isInteger) && spec[1] > 0))) {
        throw new ServerError(17013, `Unsupported projection option: ${k}: ${shell.value(v)}`);
      }
      slices.push({ parts: k.split('.'), spec });
      continue;
    }
    if (isPlainObject(v) || Array.isArray(v)) {
      throw new ServerError(2, `Unsupported projection option: ${k}: ${shell.value(v)}`);
    }
    // Numbers may arrive wrapped (Int32, Long, Double).
    const n = v !== null && typeof v === 'object' && typeof v.toNumber === 'function' ? v.toNumber()
      : v !== null && typeof v === 'object' && typeof v.valueOf === 'function' ? v.valueOf() : v;
    const on = !(n === false || n === 0 || n === null);
    if (k === '_id') {
      withId = on;
      continue;
    }
    const m = on ? 'include' : 'exclude';
    if (mode && mode !== m) {
      throw new ServerError(17287, "Can't canonicalize query: BadValue Projection cannot have a mix of inclusion and exclusion.");
    }
    mode = m;
    let node = tree;
    const parts = k.split('.');
    parts.forEach((p, i) => {
      if (i === parts.length - 1) node[p] = true;
      else node = (node[p] = node[p] === true ? true : node[p] || {});
    });
  }
  if (mode === 'include') {
    // A sliced list is included with the paths named.
    for (const { parts } of slices) {
      let node = tree;
      parts.forEach((p, i) => {
        if (node === true) return;
        if (i === parts.length - 1) node[p] = true;
        else node = (node[p] = node[p] === true ? true : node[p] || {});
      });
    }
  }
  if (!mode) mode = withId ? 'include-all' : 'exclude';
  if (mode === 'exclude' && !withId) tree._id = true;
  return { mode, tree, withId, slices };
}

// The list at the path sliced as the server does, in a copy of the
// documents on the way (the stored document is never changed).
function sliceAt(obj, parts, spec) {
  if (!isPlainObject(obj) || !(parts[0] in obj)) return obj;
  const v = obj[parts[0]];
  let nv = v;
  if (parts.length > 1) nv = sliceAt(v, parts.slice(1), spec);
  else if (Array.isArray(v)) {
    if (Array.isArray(spec)) {
      const from = spec[0] < 0 ? Math.max(0, v.length + spec[0]) : spec[0];
      nv = v.slice(from, from + spec[1]);
    } else {
      nv = spec < 0 ? v.slice(Math.max(0, v.length + spec)) : v.slice(0, spec);
    }
  }
  return nv === v ? obj : { ...obj, [parts[0]]: nv };
}

function includeTree(obj, tree) {
  if (Array.isArray(obj)) return obj.filter((e) => isPlainObject(e) || Array.isArray(e)).map((e) => includeTree(e, tree));
  if (!isPlainObject(obj)) return undefined;
  const out = {};
  for (const k of Object.keys(obj)) {
    const t = tree[k];
    if (t === true) out[k] = obj[k];
    else if (t) {
      const sub = includeTree(obj[k], t);
      if (sub !== undefined) out[k] = sub;
    }
  }
  return out;
}

function excludeTree(obj, tree) {
  if (Array.isArray(obj)) return obj.map((e) => (isPlainObject(e) || Array.isArray(e) ? excludeTree(e, tree) : e));
  if (!isPlainObject(obj)) return obj;
  const out = {};
  for (const k of Object.keys(obj)) {
    const t = tree[k];
    if (t === true) continue;
    out[k] = t ? excludeTree(obj[k], t) : obj[k];
  }
  return out;
}

function applyProjection(projection, raw) {
  let out;
  if (projection.mode === 'include-all') out = raw;
  else if (projection.mode === 'exclude') out = excludeTree(raw, projection.tree);
  else {
    out = includeTree(raw, projection.tree);
    if (projection.withId && raw._id !== undefined) out = { _id: raw._id, ...out };
  }
  for (const { parts, spec } of projection.slices) out = sliceAt(out, parts, spec);
  return out;
}

// New values of an operator update come back from mingo as plain numbers;
// give each the BSON type it had before, or the one the update asked for.
function retype(nv, old, hints, path) {
  if (hints.has(path)) return hints.get(path);
  if (typeof nv === 'number') {
    const t = old && old._bsontype;
    if (t === 'Double') return new B.Double(nv);
    if (t === 'Long') return B.Long.fromNumber(nv);
    if (Number.isInteger(nv) && nv >= -2147483648 && nv <= 2147483647) return new B.Int32(nv);
    if (Number.isInteger(nv) && t === 'Int32') return B.Long.fromNumber(nv);
    return new B.Double(nv);
  }
  if (nv instanceof RegExp) {
    if (old && old._bsontype === 'BSONRegExp' && old.pattern === nv.source) return old;
    return new B.BSONRegExp(nv.source, nv.flags);
  }
  const child = (k) => (path ? `${path}.${k}` : String(k));
  if (Array.isArray(nv)) return nv.map((e, i) => retype(e, Array.isArray(old) ? old[i] : undefined, hints, child(i)));
  if (isPlainObject(nv)) {
    const out = {};
    for (const k of Object.keys(nv)) out[k] = retype(nv[k], isPlainObject(old) ? old[k] : undefined, hints, child(k));
    return out;
  }
  return nv;
}

class Record {
  constructor(bytes) {
    this.bytes = bytes;
    this.view = viewOf(bytes);
  }
  raw() { return rawOf(this.bytes); }
}

class Index {
  constructor(spec) {
    this.spec = spec; // as listed in system.indexes
    this.name = spec.name;
    this.keyView = forQuery(B.deserialize(B.serialize(spec.key)));
    this.paths = Object.keys(this.keyView);
    this.unique = spec.name === '_id_' || spec.unique === true || (spec.unique && spec.unique.valueOf && spec.unique.valueOf() === true);
    this.entries = new Map(); // key text -> record, unique indexes only
  }
  keyOf(view) {
    return B.EJSON.stringify(this.paths.map((p) => getPath(view, p) ?? null), { relaxed: true });
  }
}

function indexSpec(key, name, ns, extra) {
  const spec = { v: new B.Int32(1) };
  if (extra && extra.unique !== undefined) spec.unique = extra.unique;
  spec.key = key;
  spec.name = name;
  spec.ns = ns;
  for (const k of Object.keys(extra || {})) {
    if (!['v', 'key', 'name', 'ns', 'unique'].includes(k)) spec[k] = extra[k];
  }
  return spec;
}

class Collection {
  constructor(db, name, options) {
    this.db = db;
    this.name = name;
    this.options = options && Object.keys(options).length ? options : null;
    this.records = [];
    this.indexes = [];
    const autoId = !(options && options.autoIndexId === false);
    if (autoId) this.indexes.push(new Index(indexSpec({ _id: new B.Int32(1) }, '_id_', this.ns)));
  }

  get ns() { return `${this.db.name}.${this.name}`; }

  dataSize() { return this.records.reduce((s, r) => s + r.bytes.length, 0); }

  idIndex() { return this.indexes.find((i) => i.name === '_id_'); }

  checkUnique(view, raw, except) {
    for (const idx of this.indexes) {
      if (!idx.unique) continue;
      const other = idx.entries.get(idx.keyOf(view));
      if (other && other !== except) {
        const values = idx.paths.map((p) => getPath(raw, p) ?? null);
        throw new ServerError(11000, `E11000 duplicate key error collection: ${this.ns} index: ${idx.name} dup key: ${shell.keyValues(values)}`);
      }
    }
  }

  enter(record) {
    for (const idx of this.indexes) if (idx.unique) idx.entries.set(idx.keyOf(record.view), record);
  }

  leave(record) {
    for (const idx of this.indexes) {
      if (!idx.unique) continue;
      const key = idx.keyOf(record.view);
      if (idx.entries.get(key) === record) idx.entries.delete(key);
    }
  }

  // Inserts one document given as raw (type-preserving) object; returns its _id.
  insert(raw) {
    for (const k of Object.keys(raw)) {
      if (k.startsWith('$')) throw new ServerError(2, `Document can't have $ prefixed field names: ${k}`);
    }
    let doc = raw;
    if (doc._id === undefined) doc = { _id: new B.ObjectId(), ...raw };
    else if (Object.keys(doc)[0] !== '_id') doc = { _id: raw._id, ...raw };
    const id = doc._id;
    if (Array.isArray(id)) throw new ServerError(2, "can't use an array for _id");
    if (id && (id._bsontype === 'BSONRegExp' || id instanceof RegExp)) throw new ServerError(2, "can't use a regex for _id");
    const bytes = Buffer.from(B.serialize(doc));
    if (bytes.length > MAX_BSON_SIZE) {
      throw new ServerError(10334, `object to insert too large. size in bytes: ${bytes.length}, max size: ${MAX_BSON_SIZE}`);
    }
    const record = new Record(bytes);
    this.checkUnique(record.view, doc, null);
    this.records.push(record);
    this.enter(record);
    return id;
  }

  // The records matching a filter (view form), in natural order.
  match(filter, max = Infinity) {
    const keys = Object.keys(filter || {});
    const id = keys.length === 1 && keys[0] === '_id' ? filter._id : undefined;
    if (id !== undefined && !(isPlainObject(id) && Object.keys(id).some((k) => k.startsWith('$'))) && !(id instanceof RegExp) && !Array.isArray(id)) {
      const idx = this.idIndex();
      if (idx) {
        const r = idx.entries.get(B.EJSON.stringify([id], { relaxed: true }));
        return r ? [r] : [];
      }
    }
    const test = compileFilter(filter);
    const out = [];
    for (const r of this.records) {
      let ok;
      try {
        ok = test(r.view);
      } catch (e) {
        throw new ServerError(2, e.message);
      }
      if (ok) {
        out.push(r);
        if (out.length >= max) break;
      }
    }
    return out;
  }

  // Records of a query: filter, sort, skip.
  query(filter, sort, skip) {
    let rows = this.match(filter);
    if (sort && Object.keys(sort).length) {
      const byView = new Map(rows.map((r) => [r.view, r]));
      let sorted;
      try {
        sorted = mingo.find(rows.map((r) => r.view), {}).sort(sort).all();
      } catch (e) {
        throw new ServerError(17144, `Executor error: ${e.message}`);
      }
      rows = sorted.map((v) => byView.get(v));
    }
    return skip > 0 ? rows.slice(skip) : rows;
  }

  remove(filter, single) {
    const rows = this.match(filter, single ? 1 : Infinity);
    const gone = new Set(rows);
    for (const r of rows) this.leave(r);
    if (gone.size) this.records = this.records.filter((r) => !gone.has(r));
    return rows.length;
  }

  // One legacy update; returns the counts getLastError reports.
  update(selRaw, selView, updRaw, updView, upsert, multi) {
    const keys = Object.keys(updView);
    const isOp = keys.length > 0 && keys[0].startsWith('$');
    if (isOp) {
      const bad = keys.find((k) => !k.startsWith('$'));
      if (bad) throw new ServerError(9, `Unknown modifier: ${bad}`);
    } else {
      const bad = keys.find((k) => k.startsWith('$'));
      if (bad) throw new ServerError(52, `The dollar ($) prefixed field '${bad}' in '${bad}' is not valid for storage.`);
      if (multi) throw new ServerError(9, 'multi update only works with $ operators');
    }
    const hints = new Map();
    for (const op of ['$set', '$setOnInsert']) {
      if (isPlainObject(updRaw[op])) for (const [p, v] of Object.entries(updRaw[op])) hints.set(p, v);
    }
    const applyOps = (view, inserting) => {
      for (const op of keys) {
        if (op === '$setOnInsert' && !inserting) continue;
        try {
          mingo.update(view, { [op]: updView[op] });
        } catch (e) {
          throw new ServerError(9, e.message);
        }
      }
    };

    const rows = this.match(selView, multi ? Infinity : 1);
    if (!rows.length) {
      if (!upsert) return { n: 0, updatedExisting: false };
      let raw;
      if (isOp) {
        const base = {};
        for (const k of Object.keys(selRaw)) {
          if (k.startsWith('$')) continue;
          const v = selRaw[k];
          if (isPlainObject(v) && Object.keys(v).some((x) => x.startsWith('$'))) {
            if (v.$eq !== undefined) setPath(base, k, v.$eq);
            continue;
          }
          setPath(base, k, v);
        }
        const view = viewOf(Buffer.from(B.serialize(base)));
        applyOps(view, true);
        raw = retype(view, base, hints, '');
      } else {
        raw = { ...updRaw };
        if (raw._id === undefined && selRaw._id !== undefined && !isPlainObject(selRaw._id)) raw = { _id: selRaw._id, ...raw };
      }
      const id = this.insert(raw);
      return { n: 1, updatedExisting: false, upserted: id };
    }

    for (const r of rows) {
      const old = r.raw();
      let raw;
      if (!isOp) {
        raw = { _id: old._id };
        for (const k of keys) {
          if (k === '_id') {
            if (!sameValue(updRaw._id, old._id)) {
              throw new ServerError(66, `The _id field cannot be changed from {_id: ${shell.value(old._id)}} to {_id: ${shell.value(updRaw._id)}}.`);
            }
            continue;
          }
          raw[k] = updRaw[k];
        }
      } else {
        const view = viewOf(r.bytes);
        applyOps(view, false);
        if (!sameValue(view._id, r.view._id)) {
          throw new ServerError(66, "Performing an update on the path '_id' would modify the immutable field '_id'");
        }
        raw = retype(view, old, hints, '');
        raw._id = old._id;
      }
      const bytes = Buffer.from(B.serialize(raw));
      if (bytes.length > MAX_BSON_SIZE) throw new ServerError(17419, `Resulting document after update is larger than ${MAX_BSON_SIZE}`);
      const next = new Record(bytes);
      this.checkUnique(next.view, raw, r);
      this.leave(r);
      r.bytes = next.bytes;
      r.view = next.view;
      this.enter(r);
    }
    return { n: rows.length, updatedExisting: true };
  }

  // Adds an index from a spec inserted into system.indexes.
  addIndex(specRaw) {
    const key = specRaw.key;
    if (!isPlainObject(key) || !Object.keys(key).length) throw new ServerError(67, "index spec must have a non-empty 'key' object");
    const name = specRaw.name;
    if (typeof name !== 'string' || !name) throw new ServerError(67, "index spec must have a 'name'");
    const keyText = B.EJSON.stringify(forQuery(key), { relaxed: true });
    for (const idx of this.indexes) {
      const sameKey = B.EJSON.stringify(idx.keyView, { relaxed: true }) === keyText;
      if (idx.name === name) {
        if (sameKey) return false;
        throw new ServerError(86, `Trying to create an index with same name ${name} with different key spec ${shell.object(key)} vs existing spec ${shell.object(idx.spec.key)}`);
      }
      if (sameKey) throw new ServerError(85, `Index with name: ${name} already exists with different options`);
    }
    const extra = {};
    for (const k of Object.keys(specRaw)) if (!['key', 'name', 'ns', 'v'].includes(k)) extra[k] = specRaw[k];
    const idx = new Index(indexSpec(key, name, this.ns, extra));
    if (idx.unique) {
      for (const r of this.records) {
        const k = idx.keyOf(r.view);
        if (idx.entries.has(k)) {
          const values = idx.paths.map((p) => getPath(r.raw(), p) ?? null);
          throw new ServerError(11000, `E11000 duplicate key error collection: ${this.ns} index: ${name} dup key: ${shell.keyValues(values)}`);
        }
        idx.entries.set(k, r);
      }
    }
    this.indexes.push(idx);
    return true;
  }
}

class Database {
  constructor(name) {
    this.name = name;
    this.collections = new Map();
  }
  get(name) { return this.collections.get(name); }
  create(name, options) {
    const c = new Collection(this, name, options);
    this.collections.set(name, c);
    return c;
  }
  getOrCreate(name) { return this.get(name) || this.create(name); }
  dataSize() { let s = 0; for (const c of this.collections.values()) s += c.dataSize(); return s; }
}

class Store {
  constructor() { this.dbs = new Map(); }
  db(name) { return this.dbs.get(name); }
  dbOrCreate(name) {
    let d = this.dbs.get(name);
    if (!d) this.dbs.set(name, (d = new Database(name)));
    return d;
  }
  collection(dbName, name) {
    const d = this.dbs.get(dbName);
    return d ? d.get(name) : undefined;
  }
  collectionOrCreate(dbName, name) {
    validateCollectionName(dbName, name);
    return this.dbOrCreate(dbName).getOrCreate(name);
  }
  dropDatabase(name) { return this.dbs.delete(name); }
  names() { return [...this.dbs.keys()].filter((n) => this.dbs.get(n).collections.size > 0).sort(); }
}

function validateDbName(name) {
  if (!name || /[\/\\. "$\0]/.test(name) || name.length >= 64) throw new ServerError(73, `Invalid database name: '${name}'`);
}

function validateCollectionName(dbName, name) {
  validateDbName(dbName);
  if (!name || name.includes('\0') || (name.includes('$') && !/^oplog\.\$main$/.test(name)) || name.startsWith('.')) {
    throw new ServerError(73, `Invalid ns [${dbName}.${name}]`);
  }
}

module.exports = {
  B, ServerError, Store, Collection, Record, forQuery, viewOf, rawOf, compileProjection, applyProjection,
  compileFilter, validateDbName, validateCollectionName, isPlainObject, MAX_BSON_SIZE,
};
