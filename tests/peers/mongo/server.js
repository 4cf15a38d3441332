'use strict';
// A small MongoDB 3.2 server for the test suite: the legacy wire protocol
// (OP_QUERY with $cmd commands, OP_GET_MORE, OP_KILL_CURSORS, OP_INSERT,
// OP_UPDATE, OP_DELETE, answered with OP_REPLY), getLastError, system.indexes
// and system.namespaces, users with SCRAM-SHA-1 and MONGODB-CR credentials.
//
//   node server.js --port N [--auth] [--user NAME --password PW [--db DB]]...
//
// With --auth every request but the login commands needs a login (a user of
// "admin" may use every database, any other user only its own). The users
// are written into the file named by $RUDO_PEER_ENV as user=, password=,
// authdb= (first user) and user2=, password2=, authdb2= ... for the others.
const net = require('net');
const fs = require('fs');
const crypto = require('crypto');
const B = require('bson');
const shell = require('./shell');
const S = require('./store');
const { Auth, makeUser } = require('./auth');
const { ServerError, isPlainObject } = S;

const VERSION = '3.2.22';
const MAX_MESSAGE = 48000000;
const FIRST_BATCH_BYTES = 1024 * 1024;
const BATCH_BYTES = 4 * 1024 * 1024;
const DEFAULT_BATCH = 101;
const REPLY_CURSOR_NOT_FOUND = 1;
const REPLY_QUERY_FAILURE = 2;
const REPLY_AWAIT_CAPABLE = 8;

class ProtocolError extends Error {}

function parseArgs(argv) {
  const o = { port: 0, auth: false, users: [] };
  const last = () => {
    if (!o.users.length) throw new Error(`${argv[0]} must follow --user`);
    return o.users[o.users.length - 1];
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--port') o.port = Number(next());
    else if (a === '--auth') o.auth = true;
    else if (a === '--user') o.users.push({ user: next(), password: '', db: 'admin' });
    else if (a === '--password') last().password = next();
    else if (a === '--db') last().db = next();
    else throw new Error(`unknown argument ${a}`);
  }
  if (!Number.isInteger(o.port) || o.port <= 0) throw new Error('--port is required');
  return o;
}

const options = parseArgs(process.argv.slice(2));
const store = new S.Store();
const auth = new Auth(store);
const cursors = new Map();
let nextRequestId = 0;
let nextConnectionId = 0;

function log(...args) { console.log(new Date().toISOString(), ...args); }

// ---------------------------------------------------------------- wire

class Reader {
  constructor(buf, pos) {
    this.buf = buf;
    this.pos = pos;
  }
  need(n) { if (this.pos + n > this.buf.length) throw new ProtocolError('message ends early'); }
  int32() { this.need(4); const v = this.buf.readInt32LE(this.pos); this.pos += 4; return v; }
  int64() { this.need(8); const v = this.buf.readBigInt64LE(this.pos); this.pos += 8; return v; }
  cstring() {
    const end = this.buf.indexOf(0, this.pos);
    if (end < 0) throw new ProtocolError('unterminated string');
    const s = this.buf.toString('utf8', this.pos, end);
    this.pos = end + 1;
    return s;
  }
  more() { return this.pos < this.buf.length; }
  document() {
    if (this.pos + 4 > this.buf.length) throw new ServerError(10334, 'Invalid BSONObj size: message ends before the document');
    const len = this.buf.readInt32LE(this.pos);
    if (len < 5 || len > S.MAX_BSON_SIZE + 16 * 1024 || this.pos + len > this.buf.length) {
      throw new ServerError(10334, `BSONObj size: ${len} (0x${(len >>> 0).toString(16).toUpperCase()}) is invalid. Size must be between 0 and 16793600(16MB)`);
    }
    const bytes = Buffer.from(this.buf.subarray(this.pos, this.pos + len));
    this.pos += len;
    try {
      return { bytes, raw: S.rawOf(bytes), view: S.viewOf(bytes) };
    } catch (e) {
      if (e instanceof ServerError) throw e;
      throw new ServerError(10334, `Invalid BSON: ${e.message}`);
    }
  }
}

function serialize(doc) { return Buffer.from(B.serialize(doc)); }

function sendReply(conn, responseTo, docs, flags = 0, cursorId = 0n, startingFrom = 0) {
  const body = Buffer.concat(docs);
  const h = Buffer.alloc(36);
  h.writeInt32LE(36 + body.length, 0);
  h.writeInt32LE(++nextRequestId, 4);
  h.writeInt32LE(responseTo, 8);
  h.writeInt32LE(1, 12);
  h.writeInt32LE(flags, 16);
  h.writeBigInt64LE(cursorId, 20);
  h.writeInt32LE(startingFrom, 28);
  h.writeInt32LE(docs.length, 32);
  conn.socket.write(Buffer.concat([h, body]));
}

function queryFailure(conn, h, code, message) {
  sendReply(conn, h.requestId, [serialize({ $err: message, code })], REPLY_QUERY_FAILURE);
}

function splitNs(ns) {
  const dot = ns.indexOf('.');
  if (dot <= 0 || dot === ns.length - 1) throw new ServerError(16256, `Invalid ns [${ns}]`);
  return [ns.slice(0, dot), ns.slice(dot + 1)];
}

// ---------------------------------------------------------------- connections

class Connection {
  constructor(socket) {
    this.socket = socket;
    this.id = ++nextConnectionId;
    this.users = new Map(); // database -> user name
    this.lastError = null;
    this.sasl = null;
    this.nonce = null;
    this.chunks = [];
    this.total = 0;
  }

  login(user, db) { this.users.set(db, user); }
  logout(db) { this.users.delete(db); }
  authorized(db) { return !options.auth || this.users.has('admin') || this.users.has(db); }

  onData(chunk) {
    this.chunks.push(chunk);
    this.total += chunk.length;
    for (;;) {
      if (this.total < 4) return;
      if (this.chunks[0].length < 4) this.flatten();
      const len = this.chunks[0].readInt32LE(0);
      if (len < 16 || len > MAX_MESSAGE) {
        log(`conn${this.id}: message length ${len} is out of range; closing`);
        this.socket.destroy();
        return;
      }
      if (this.total < len) return;
      this.flatten();
      const buf = this.chunks[0];
      const msg = buf.subarray(0, len);
      const rest = buf.subarray(len);
      this.chunks = rest.length ? [rest] : [];
      this.total = rest.length;
      try {
        this.handle(msg);
      } catch (e) {
        log(`conn${this.id}: ${e instanceof ProtocolError ? 'bad message' : 'internal error'}: ${e.stack || e}; closing`);
        this.socket.destroy();
        return;
      }
    }
  }

  flatten() {
    if (this.chunks.length > 1) this.chunks = [Buffer.concat(this.chunks)];
  }

  handle(msg) {
    const h = { length: msg.readInt32LE(0), requestId: msg.readInt32LE(4), responseTo: msg.readInt32LE(8), opCode: msg.readInt32LE(12) };
    const r = new Reader(msg, 16);
    switch (h.opCode) {
      case 2004: return this.onQuery(h, r);
      case 2005: return this.onGetMore(h, r);
      case 2002: return this.onInsert(h, r);
      case 2001: return this.onUpdate(h, r);
      case 2006: return this.onDelete(h, r);
      case 2007: return this.onKillCursors(h, r);
      default: throw new ProtocolError(`operation isn't supported: ${h.opCode}`);
    }
  }

  // ---------------------------------------------------------- OP_QUERY

  onQuery(h, r) {
    r.int32(); // flags
    const ns = r.cstring();
    const skip = r.int32();
    const ntoreturn = r.int32();
    let query;
    let fields = null;
    let db;
    let coll;
    try {
      [db, coll] = splitNs(ns);
      query = r.document();
      if (r.more()) fields = r.document();
    } catch (e) {
      if (!(e instanceof ServerError)) throw e;
      this.lastError = null;
      return queryFailure(this, h, e.code, e.message);
    }
    if (coll === '$cmd') return this.onCommand(h, db, query);
    this.lastError = null;
    if (!this.authorized(db)) return queryFailure(this, h, 13, `not authorized for query on ${ns}`);
    let result;
    try {
      result = runQuery(db, coll, query, fields, skip);
    } catch (e) {
      if (!(e instanceof ServerError)) throw e;
      return queryFailure(this, h, e.code, e.message);
    }
    if (result.explain) return sendReply(this, h.requestId, [serialize(result.explain)], REPLY_AWAIT_CAPABLE);
    const n = Math.abs(ntoreturn);
    const single = ntoreturn < 0 || ntoreturn === 1;
    const cursor = { id: 0n, ns, db, docs: result.docs, pos: 0 };
    const batch = takeBatch(cursor, n, n ? BATCH_BYTES : FIRST_BATCH_BYTES, n ? n : DEFAULT_BATCH);
    let id = 0n;
    if (!single && cursor.pos < cursor.docs.length) {
      id = newCursorId();
      cursor.id = id;
      cursors.set(id, cursor);
    }
    sendReply(this, h.requestId, batch, REPLY_AWAIT_CAPABLE, id, 0);
  }

  onGetMore(h, r) {
    r.int32();
    const ns = r.cstring();
    const n = Math.abs(r.int32());
    const id = r.int64();
    this.lastError = null;
    const cursor = cursors.get(id);
    if (!cursor || cursor.ns !== ns) return sendReply(this, h.requestId, [], REPLY_CURSOR_NOT_FOUND);
    if (!this.authorized(cursor.db)) return queryFailure(this, h, 13, `not authorized for getmore on ${ns}`);
    const from = cursor.pos;
    const batch = takeBatch(cursor, n, BATCH_BYTES, n || Infinity);
    let next = id;
    if (cursor.pos >= cursor.docs.length) {
      cursors.delete(id);
      next = 0n;
    }
    sendReply(this, h.requestId, batch, 0, next, from);
  }

  onKillCursors(h, r) {
    r.int32();
    const n = r.int32();
    if (n < 1 || n > 30000) throw new ProtocolError(`bad number of cursors to kill: ${n}`);
    for (let i = 0; i < n; i++) cursors.delete(r.int64());
    this.lastError = null;
  }

  // ---------------------------------------------------------- writes

  write(kind, ns, action) {
    this.lastError = null;
    this.lastWriteNs = ns;
    try {
      const [db, coll] = splitNs(ns);
      if (!this.authorized(db)) {
        throw new ServerError(13, kind === 'remove' ? `not authorized to remove from ${ns}` : `not authorized for ${kind} on ${ns}`);
      }
      this.lastError = action(db, coll);
    } catch (e) {
      if (!(e instanceof ServerError)) throw e;
      this.lastError = { err: e.message, code: e.code };
    }
  }

  onInsert(h, r) {
    const flags = r.int32();
    const ns = r.cstring();
    this.write('insert', ns, (db, coll) => {
      let count = 0;
      let error = null;
      while (r.more()) {
        let doc;
        try {
          doc = r.document();
          if (coll === 'system.indexes') insertIndex(db, doc.raw);
          else store.collectionOrCreate(db, coll).insert(doc.raw);
          count++;
        } catch (e) {
          if (!(e instanceof ServerError)) throw e;
          error = error || e;
          if (!(flags & 1) || !doc) break;
        }
      }
      if (error) throw error;
      if (!count) throw new ServerError(16, 'no objects to insert');
      return { n: 0 };
    });
  }

  onUpdate(h, r) {
    r.int32();
    const ns = r.cstring();
    const flags = r.int32();
    this.write('update', ns, (db, coll) => {
      const selector = r.document();
      const update = r.document();
      const upsert = (flags & 1) !== 0;
      const multi = (flags & 2) !== 0;
      let c = store.collection(db, coll);
      if (!c) {
        if (!upsert) return { n: 0, updatedExisting: false };
        c = store.collectionOrCreate(db, coll);
      }
      return c.update(selector.raw, selector.view, update.raw, update.view, upsert, multi);
    });
  }

  onDelete(h, r) {
    r.int32();
    const ns = r.cstring();
    const flags = r.int32();
    this.write('remove', ns, (db, coll) => {
      const selector = r.document();
      const c = store.collection(db, coll);
      if (c && c.options && c.options.capped) throw new ServerError(10101, `cannot remove from a capped collection: ${c.ns}`);
      return { n: c ? c.remove(selector.view, (flags & 1) !== 0) : 0 };
    });
  }

  // ---------------------------------------------------------- commands

  onCommand(h, db, query) {
    let raw = query.raw;
    let view = query.view;
    const first = Object.keys(view)[0];
    if ((first === '$query' || first === 'query') && isPlainObject(view[first])) {
      raw = raw[first];
      view = view[first];
    }
    const name = Object.keys(view)[0];
    const command = name === undefined ? undefined : COMMANDS[name];
    if (!command || command.gle !== true) this.lastError = null;
    let doc;
    if (!command) {
      doc = { ok: new B.Double(0), errmsg: `no such command: ${name}, bad cmd: '${shell.object(raw)}'`, code: 59 };
    } else if (!command.open && !this.authorized(db)) {
      doc = { ok: new B.Double(0), errmsg: `not authorized on ${db} to execute command ${shell.object(raw)}`, code: 13 };
    } else if (commandRefusals.get(`${db}.${name}`)?.count > 0) {
      commandRefusals.get(`${db}.${name}`).count--;
      doc = {
        ok: new B.Double(0),
        errmsg: `not authorized on ${db} to execute command ${shell.object(raw)}`,
        code: 13
      };
    } else if (command.adminOnly && db !== 'admin') {
      doc = { ok: new B.Double(0), errmsg: `${name} may only be run against the admin database.`, code: 13 };
    } else {
      try {
        S.validateDbName(db);
        doc = { ...command.run({ conn: this, db, raw, view, name }), ok: new B.Double(1) };
        const fails = commandConcernFails.get(`${db}.${name}`);
        if (fails && fails.count > 0) {
          // Done; only its confirmation fails.
          fails.count--;
          doc = { ok: new B.Double(0), errmsg: 'waiting for replication timed out', code: 64, codeName: 'WriteConcernFailed' };
        }
      } catch (e) {
        if (!(e instanceof ServerError)) throw e;
        doc = { ...(e.extra || {}), ok: new B.Double(0), errmsg: e.message, code: e.code };
      }
    }
    sendReply(this, h.requestId, [serialize(doc)], 0);
  }
}

function newCursorId() {
  for (;;) {
    const id = crypto.randomBytes(8).readBigInt64LE(0) & 0x7fffffffffffffffn;
    if (id !== 0n && !cursors.has(id)) return id;
  }
}

function takeBatch(cursor, n, maxBytes, maxCount) {
  const out = [];
  let bytes = 0;
  while (cursor.pos < cursor.docs.length && out.length < maxCount && bytes < maxBytes) {
    const d = cursor.docs[cursor.pos++];
    out.push(d);
    bytes += d.length;
  }
  return out;
}

// ---------------------------------------------------------------- queries

function indexListing(db) {
  const d = store.db(db);
  const out = [];
  if (d) for (const c of d.collections.values()) for (const i of c.indexes) out.push(i.spec);
  return out;
}

function namespaceListing(db) {
  const d = store.db(db);
  const out = [];
  if (!d || !d.collections.size) return out;
  out.push({ name: `${db}.system.indexes` });
  for (const c of d.collections.values()) {
    out.push(c.options ? { name: c.ns, options: c.options } : { name: c.ns });
    for (const i of c.indexes) out.push({ name: `${c.ns}.$${i.name}` });
  }
  return out;
}

function virtualCollection(db, name, docs) {
  const c = new S.Collection(store.db(db) || { name: db }, name, { autoIndexId: false });
  c.records = docs.map((d) => new S.Record(serialize(d)));
  return c;
}

function checkHint(c, hint) {
  if (hint === undefined || !c) return;
  const ok = typeof hint === 'string'
    ? c.indexes.some((i) => i.name === hint)
    : isPlainObject(hint) && c.indexes.some((i) => B.EJSON.stringify(i.keyView, { relaxed: true }) === B.EJSON.stringify(hint, { relaxed: true }));
  if (!ok) throw new ServerError(17007, `Unable to execute query: error processing query: ns=${c.ns} planner returned error: bad hint`);
}

function runQuery(db, coll, query, fields, skip) {
  S.validateCollectionName(db, coll === 'system.indexes' || coll === 'system.namespaces' ? 'x' : coll);
  let filter = query.view;
  let filterRaw = query.raw;
  const mods = {};
  const first = Object.keys(query.view)[0];
  if ((first === 'query' || first === '$query') && isPlainObject(query.view[first])) {
    const v = query.view;
    filter = v[first];
    filterRaw = query.raw[first];
    mods.orderby = v.orderby || v.$orderby;
    mods.hint = v.$hint;
    mods.explain = v.$explain;
  }
  let c;
  if (coll === 'system.indexes') c = virtualCollection(db, coll, indexListing(db));
  else if (coll === 'system.namespaces') c = virtualCollection(db, coll, namespaceListing(db));
  else c = store.collection(db, coll);
  checkHint(c, mods.hint);
  const projection = S.compileProjection(fields ? fields.raw : null);
  const rows = c ? c.query(filter, mods.orderby, Math.max(0, skip)) : [];
  if (mods.explain) {
    return {
      explain: {
        queryPlanner: {
          plannerVersion: 1,
          namespace: `${db}.${coll}`,
          indexFilterSet: false,
          parsedQuery: filterRaw,
          winningPlan: { stage: 'COLLSCAN', filter: filterRaw, direction: 'forward' },
          rejectedPlans: [],
        },
        executionStats: {
          executionSuccess: true,
          nReturned: rows.length,
          executionTimeMillis: 0,
          totalKeysExamined: 0,
          totalDocsExamined: c ? c.records.length : 0,
        },
        serverInfo: { host: 'localhost', port: options.port, version: VERSION, gitVersion: 'rudo-test-peer' },
      },
    };
  }
  const docs = projection ? rows.map((rec) => serialize(S.applyProjection(projection, rec.raw()))) : rows.map((rec) => rec.bytes);
  return { docs };
}

function insertIndex(db, spec) {
  if (typeof spec.ns !== 'string') throw new ServerError(67, "index spec must have a 'ns'");
  const [specDb, coll] = splitNs(spec.ns);
  if (specDb !== db) throw new ServerError(67, `the index namespace ${spec.ns} is not in the database ${db}`);
  store.collectionOrCreate(db, coll).addIndex(spec);
}

// ---------------------------------------------------------------- commands

function num(v) {
  if (v === undefined || v === null) return 0;
  const n = Number(v.valueOf());
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

function collectionArg(ctx) {
  const v = ctx.view[ctx.name];
  if (typeof v !== 'string' || !v) throw new ServerError(73, `Invalid namespace specified '${ctx.db}.${v === undefined ? '' : v}'`);
  return v;
}

function gle(conn) {
  const le = conn.lastError;
  const out = { connectionId: conn.id };
  if (le && le.err) {
    out.err = le.err;
    out.code = le.code;
    out.n = 0;
    return out;
  }
  if (le && le.updatedExisting !== undefined) out.updatedExisting = le.updatedExisting;
  if (le && le.upserted !== undefined) out.upserted = le.upserted;
  out.n = le ? le.n : 0;
  out.syncMillis = 0;
  out.writtenTo = null;
  out.err = null;
  const fails = le && writeConcernFails.get(conn.lastWriteNs);
  if (fails && fails.count > 0) {
    // The write stays applied; only its confirmation fails.
    fails.count--;
    Object.assign(out, fails.answer);
  }
  return out;
}

// Test hook, which no real server has:
//   {rudoTestWriteConcernFails: <collection>, n: N, answer: {...}}
// run on a database makes the next N getlasterror answers to writes of that
// collection that were applied (stored, updated, removed) carry the
// members of `answer` as well, by default {err: "timeout", wtimeout: true,
// waited: 1000}: the answer a replica set's primary gives when its default
// write concern is not met in time. The write itself stays applied, as on
// such a server. N = 0 ends it.
const writeConcernFails = new Map(); // namespace -> { count, answer }
// Test hook, which no real server has:
//   {rudoTestCommandWriteConcernFails: <command name>, n: N}
// run on a database makes the next N runs of that command on that database
// that succeed answer as a server whose write concern is not met in time
// does for some commands (a 3.6 dropDatabase, a 2.6 user command): ok 0,
// code 64 (WriteConcernFailed), "waiting for replication timed out". The
// command itself stays done. N = 0 ends it.
const commandConcernFails = new Map(); // "<database>.<command>" -> { count }

//   {rudoTestCommandRefused: <command name>, n: N}
// run on a database makes the next N runs of that command on that database
// refused, as for a user whose roles do not grant it: ok 0, code 13
// (Unauthorized). The command is not run. N = 0 ends it.
const commandRefusals = new Map();  // "<database>.<command>" -> { count }

const COLLECTION_OPTIONS = ['capped', 'size', 'max', 'autoIndexId', 'flags', 'storageEngine', 'validator',
  'validationLevel', 'validationAction', 'indexOptionDefaults', 'temp'];

function sizes(c, scale) {
  const size = c.dataSize();
  const indexSizes = {};
  for (const i of c.indexes) indexSizes[i.name] = Math.floor(4096 + c.records.length * 16 / scale);
  return { size, indexSizes, totalIndexSize: Object.values(indexSizes).reduce((a, b) => a + b, 0) };
}

const COMMANDS = {};
function command(names, def) { for (const n of names) COMMANDS[n] = def; }

command(['isMaster', 'ismaster'], { open: true, run: () => ({
  ismaster: true, maxBsonObjectSize: S.MAX_BSON_SIZE, maxMessageSizeBytes: MAX_MESSAGE, maxWriteBatchSize: 1000,
  localTime: new Date(), maxWireVersion: 4, minWireVersion: 0,
}) });
command(['buildInfo', 'buildinfo'], { open: true, run: () => ({
  version: VERSION, gitVersion: 'rudo-test-peer', modules: [], allocator: 'system', javascriptEngine: 'none',
  sysInfo: 'deprecated', versionArray: [3, 2, 22, 0], bits: 64, debug: false, maxBsonObjectSize: S.MAX_BSON_SIZE,
}) });
command(['ping'], { open: true, run: () => ({}) });
// The command list as a 3.2 server answers it (a selection): per command its
// help text, whether it is for the admin database only and whether it may run
// on a secondary.
command(['listCommands'], { run: () => ({ commands: {
  aggregate: { help: 'Runs the aggregation command.', slaveOk: false, adminOnly: false },
  buildInfo: { help: 'get version #, etc.', slaveOk: true, adminOnly: false },
  count: { help: 'count objects in collection', slaveOk: true, adminOnly: false },
  _isSelf: { help: 'internal', slaveOk: true, adminOnly: false },
  listDatabases: { help: 'list databases on this server', slaveOk: true, adminOnly: true },
  _migrateClone: { help: 'Internal command used by the sharding code', slaveOk: false, adminOnly: true },
  ping: { help: 'a way to check that the server is alive.', slaveOk: true, adminOnly: false },
  replSetStepDown: { help: 'Step down as primary. (INTERNAL use only)', slaveOk: true, adminOnly: true },
  serverStatus: { help: 'returns lots of administrative server statistics', slaveOk: true, adminOnly: false },
} }) });
command(['whatsmyuri'], { open: true, run: (ctx) => ({ you: `${ctx.conn.socket.remoteAddress}:${ctx.conn.socket.remotePort}` }) });
command(['getnonce'], { open: true, run: (ctx) => auth.getnonce(ctx.conn) });
command(['authenticate'], { open: true, run: (ctx) => auth.authenticate(ctx.conn, ctx.db, ctx.view) });
command(['saslStart'], { open: true, run: (ctx) => auth.saslStart(ctx.conn, ctx.db, ctx.raw) });
command(['saslContinue'], { open: true, run: (ctx) => auth.saslContinue(ctx.conn, ctx.db, ctx.raw) });
command(['logout'], { open: true, run: (ctx) => { ctx.conn.logout(ctx.db); return {}; } });
command(['getLastError', 'getlasterror'], { open: true, gle: true, run: (ctx) => gle(ctx.conn) });
require('./usermgmt').register(command, store);
require('./undecodable').register(command, store);
require('./corpus').register(command, store, collectionArg);


command(['listDatabases'], { adminOnly: true, run: () => {
  const databases = store.names().map((name) => {
    const size = store.db(name).dataSize();
    return { name, sizeOnDisk: new B.Double(Math.max(8192, Math.ceil(size / 4096) * 4096)), empty: false };
  });
  const totalSize = databases.reduce((s, d) => s + d.sizeOnDisk.value, 0);
  return { databases, totalSize: new B.Double(totalSize) };
} });

// Test hooks, which no real server has. rudoTestDeepDocument stores the
// document {_id, level: {level: ...}} nested `depth` levels deep (deeper than
// a client may decode); rudoTestCountAsDouble makes the count answers of its
// database give "n" as a double, as servers of the 2.x series do.
const countsAsDouble = new Set();
command(['rudoTestDeepDocument'], { run: (ctx) => {
  const c = store.collectionOrCreate(ctx.db, collectionArg(ctx));
  let doc = {};
  for (let i = 0; i < num(ctx.view.depth); i++) doc = { level: doc };
  c.insert({ _id: ctx.view._id, ...doc });
  return {};
} });
command(['rudoTestWriteConcernFails'], { run: (ctx) => {
  const ns = `${ctx.db}.${collectionArg(ctx)}`;
  const answer = isPlainObject(ctx.raw.answer) ? ctx.raw.answer : { err: 'timeout', wtimeout: true, waited: new B.Int32(1000) };
  writeConcernFails.set(ns, { count: num(ctx.view.n), answer });
  return {};
} });
command(['rudoTestCommandWriteConcernFails'], { run: (ctx) => {
  commandConcernFails.set(`${ctx.db}.${ctx.view[ctx.name]}`, { count: num(ctx.view.n) });
  return {};
} });
command(['rudoTestCommandRefused'], {
  run: (ctx) => {
    commandRefusals.set(`${ctx.db}.${ctx.view[ctx.name]}`, {count: num(ctx.view.n)});
    return {};
  }
});
command(['rudoTestCountAsDouble'], { run: (ctx) => {
  countsAsDouble.add(ctx.db);
  return {};
} });

command(['count'], { run: (ctx) => {
  const answer = countCommand(ctx);
  return countsAsDouble.has(ctx.db) ? { n: new B.Double(answer.n) } : answer;
} });

function countCommand(ctx) {
  const name = collectionArg(ctx);
  const c = store.collection(ctx.db, name);
  if (!c) return { n: 0 };
  const query = ctx.view.query;
  if (query !== undefined && query !== null && !isPlainObject(query)) throw new ServerError(2, "'query' field must be an object");
  checkHint(c, ctx.view.hint);
  // Without a query a server answers from the collection's record count.
  const everything = !query || Object.keys(query).length === 0;
  let n = everything ? c.records.length : c.match(query).length;
  n = Math.max(0, n - Math.max(0, num(ctx.view.skip)));
  const limit = Math.abs(num(ctx.view.limit));
  if (limit) n = Math.min(n, limit);
  return { n };
}

command(['drop'], { run: (ctx) => {
  const name = collectionArg(ctx);
  const d = store.db(ctx.db);
  const c = d && d.get(name);
  if (!c) throw new ServerError(26, 'ns not found');
  d.collections.delete(name);
  return { ns: c.ns, nIndexesWas: c.indexes.length };
} });

command(['create'], { run: (ctx) => {
  const name = collectionArg(ctx);
  S.validateCollectionName(ctx.db, name);
  const opts = {};
  for (const k of Object.keys(ctx.raw)) {
    if (k === 'create') continue;
    if (!COLLECTION_OPTIONS.includes(k)) {
      throw new ServerError(72, `The field '${k}' is not a valid collection option. Options: ${shell.object(ctx.raw)}`);
    }
    opts[k] = ctx.raw[k];
  }
  const d = store.dbOrCreate(ctx.db);
  if (d.get(name)) throw new ServerError(48, 'collection already exists');
  d.create(name, opts);
  return {};
} });

command(['dropIndexes', 'deleteIndexes'], { run: (ctx) => {
  const name = collectionArg(ctx);
  const c = store.collection(ctx.db, name);
  if (!c) throw new ServerError(26, 'ns not found');
  const before = c.indexes.length;
  const which = ctx.view.index;
  const fail = (code, message) => Object.assign(new ServerError(code, message), { extra: { nIndexesWas: before } });
  if (which === '*') {
    c.indexes = c.indexes.filter((i) => i.name === '_id_');
    return { nIndexesWas: before, msg: 'non-_id indexes dropped for collection' };
  }
  let idx;
  if (typeof which === 'string') {
    idx = c.indexes.find((i) => i.name === which);
    if (!idx) throw fail(27, `index not found with name [${which}]`);
  } else if (isPlainObject(which)) {
    const key = B.EJSON.stringify(which, { relaxed: true });
    idx = c.indexes.find((i) => B.EJSON.stringify(i.keyView, { relaxed: true }) === key);
    if (!idx) throw fail(27, `can't find index with key: ${shell.object(ctx.raw.index)}`);
  } else {
    throw fail(14, 'invalid index name spec');
  }
  if (idx.name === '_id_') throw fail(72, 'cannot drop _id index');
  c.indexes = c.indexes.filter((i) => i !== idx);
  return { nIndexesWas: before };
} });

command(['dropDatabase'], { run: (ctx) => {
  countsAsDouble.delete(ctx.db);
  if (!store.db(ctx.db)) return {};
  store.dropDatabase(ctx.db);
  return { dropped: ctx.db };
} });

command(['collStats', 'collstats'], { run: (ctx) => {
  const name = collectionArg(ctx);
  const c = store.collection(ctx.db, name);
  if (!c) throw new ServerError(26, `Collection [${ctx.db}.${name}] not found.`);
  const scale = Math.max(1, num(ctx.view.scale) || 1);
  const s = sizes(c, scale);
  const count = c.records.length;
  return {
    ns: c.ns, count, size: Math.floor(s.size / scale), avgObjSize: count ? Math.floor(s.size / count) : 0,
    storageSize: Math.floor((s.size + 4096) / scale), capped: false, nindexes: c.indexes.length,
    totalIndexSize: s.totalIndexSize, indexSizes: s.indexSizes,
  };
} });

command(['dbStats', 'dbstats'], { run: (ctx) => {
  const d = store.db(ctx.db);
  const colls = d ? [...d.collections.values()] : [];
  const objects = colls.reduce((a, c) => a + c.records.length, 0);
  const dataSize = colls.reduce((a, c) => a + c.dataSize(), 0);
  const indexes = colls.reduce((a, c) => a + c.indexes.length, 0);
  const scale = Math.max(1, num(ctx.view.scale) || 1);
  return {
    db: ctx.db, collections: colls.length, objects, avgObjSize: new B.Double(objects ? dataSize / objects : 0),
    dataSize: new B.Double(dataSize / scale), storageSize: new B.Double((dataSize + 4096 * colls.length) / scale),
    numExtents: 0, indexes, indexSize: new B.Double((4096 * indexes) / scale),
  };
} });

// The md5 of a GridFS file over its chunks in the order of "n", as a 3.2
// server computes it; a gap in the numbering fails as the server does.
command(['filemd5'], { run: (ctx) => {
  const id = ctx.raw.filemd5;
  const root = typeof ctx.view.root === 'string' ? ctx.view.root : 'fs';
  const c = store.collection(ctx.db, `${root}.chunks`);
  const same = (a) => a !== undefined && B.EJSON.stringify({ v: a }) === B.EJSON.stringify({ v: id });
  const chunks = c ? c.records.map((r) => r.raw()).filter((d) => same(d.files_id)) : [];
  chunks.sort((a, b) => num(a.n) - num(b.n));
  const md5 = crypto.createHash('md5');
  let n = 0;
  for (const d of chunks) {
    if (num(d.n) !== n) throw new ServerError(10040, 'chunks out of order');
    const data = d.data;
    if (data && data._bsontype === 'Binary') md5.update(Buffer.from(data.buffer.subarray(0, data.position)));
    n++;
  }
  return { numChunks: n, md5: md5.digest('hex') };
} });

// ---------------------------------------------------------------- start

function seed() {
  store.collectionOrCreate('local', 'startup_log').insert({
    _id: `localhost-${Date.now()}`, hostname: 'localhost', startTime: new Date(), pid: B.Long.fromNumber(process.pid),
    buildinfo: { version: VERSION },
  });
  if (!options.users.length) return;
  store.collectionOrCreate('admin', 'system.version').insert({ _id: 'authSchema', currentVersion: new B.Int32(3) });
  const users = store.collectionOrCreate('admin', 'system.users');
  users.addIndex({ key: { user: new B.Int32(1), db: new B.Int32(1) }, name: 'user_1_db_1', unique: true, ns: 'admin.system.users' });
  for (const u of options.users) users.insert(makeUser(u.user, u.password, u.db));
}

function writeEnv() {
  const file = process.env.RUDO_PEER_ENV;
  if (!file) return;
  const lines = [];
  options.users.forEach((u, i) => {
    const n = i ? String(i + 1) : '';
    lines.push(`user${n}=${u.user}`, `password${n}=${u.password}`, `authdb${n}=${u.db}`);
  });
  lines.push(`auth=${options.auth ? 'on' : 'off'}`);
  fs.appendFileSync(file, `${lines.join('\n')}\n`);
}

seed();
writeEnv();
const server = net.createServer((socket) => {
  socket.setNoDelay(true);
  const conn = new Connection(socket);
  socket.on('data', (chunk) => conn.onData(chunk));
  socket.on('error', () => {});
});
server.listen(options.port, '127.0.0.1', () => log(`MongoDB ${VERSION} test server on 127.0.0.1:${options.port}${options.auth ? ' (auth)' : ''}`));
