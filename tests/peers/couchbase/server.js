// A small stand-in for a Couchbase 2.x cluster, for the tests.
//
// Administration port (argv[2]):
//   GET /pools, /pools/default, /pools/default/buckets[/<bucket>]
//   POST /_peer/fail {"key","times","reply"|"status"|"silent"}: the next
//     <times> stores or deletions of <key> through the data port fail with
//     that text-protocol reply or binary-protocol status, or (silent) are
//     never answered, instead of reaching memcached (a reply fails
//     text-protocol requests only, a status binary-protocol ones)
//   GET /_peer/lastview: {"query","rows","total_rows"} of the last view answer
//   POST /_peer/viewfault {"bucket","after","errors","remove","add"}: over
//     the bucket's view pages from then on (queries of more than one row),
//     once <after> pages are answered the keys of "remove" are deleted and
//     the documents of "add" ({key: value}) stored, and the <errors> pages
//     after them come with half their rows and an "errors" member (as a
//     cluster answers when a node fails)
//   GET /_peer/lastform: the last bucket creation form as received
//   POST /_peer/dataport {"bucket","port"}: the bucket's information names
//     that port as its data port (a proxy of the test's in front of the
//     real one); the real one keeps serving
//   POST /pools/default/buckets (form): 202 and an empty body, as a 2.x
//     cluster answers; 400 {"errors":{...}} for a taken name, a RAM quota
//     below 100 or a proxy port in use. A "none" bucket serves its proxy
//     port (or a free one when that port is taken on this machine)
//   DELETE /pools/default/buckets/<bucket>: 200 (its documents go), or 404
//   POST /pools/default/buckets/<bucket>/controller/doFlush: 200 when flush
//     is enabled (the documents go), 400 when it is not, 404 for no bucket
//   POST /pools/default/buckets/<bucket>/controller/compactBucket: 200
// View port (restport=):
//   PUT/GET/DELETE /<bucket>/_design/<name>
//   GET /<bucket>/_design/<name>/_view/<view>?stale&limit&skip&descending
//     &key&startkey&startkey_docid&endkey&endkey_docid&inclusive_end
//     &include_docs: the map function runs over every document in memcached,
//     as map(doc, meta); with include_docs=true each row carries its
//     document as "doc": {"meta", "json"} ("base64" for a value that is no
//     JSON), as a 2.x cluster answers
// Data ports: the memcached text and binary protocols, passed on to
//   memcached (SASL PLAIN is answered here). dataport= is the data port of
//   "default" and the one tests dial for port 11211: a SASL login there
//   switches the connection to the bucket logged in to. Every other bucket
//   with a proxy port listens on a port of its own.
//
// Each bucket keeps its documents apart, as a real cluster does: "default"
// holds the plain memcached keys, any other bucket its keys behind the
// prefix "bkt~<bucket>~". Item counts, views and data ports see only their
// own bucket's documents (a get through another bucket's data port answers
// with the prefixed key).
//
// Buckets: "default" and "other" (each with its data port, no password),
// "secure" (password "s3cret", without a proxy port of its own, as a 2.x
// cluster reports a SASL bucket) and "zeroport" ("proxyPort" 0, password
// "s3cret"): both are written on port 11211, which tests point at
// dataport=. With --no-default-bucket (argv[4] on) the cluster has no bucket
// "default"; with --direct-bucket it also has "direct", whose data port is
// memcached's own (for benchmarks that keep the data port's forwarding out
// of the way) and which holds the plain keys as "default" does.
'use strict';
const http = require('http');
const net = require('net');
const fs = require('fs');
const vm = require('vm');

const adminPort = Number(process.argv[2]);
const memcachedPort = Number(/^port=(\d+)$/m.exec(fs.readFileSync(process.argv[3], 'utf8'))[1]);
let restPort = 0;
let dataPort = 0;

const buckets = {
  default: { password: '' },
  other: { password: '' },
  secure: { password: 's3cret', proxyPort: 0 },
  zeroport: { password: 's3cret', proxyPort: 0 },
};
if (process.argv.slice(4).includes('--no-default-bucket')) delete buckets.default;
if (process.argv.slice(4).includes('--direct-bucket')) buckets.direct = { password: '', proxyPort: memcachedPort, plain: true };
const designs = new Map();  // "<bucket>/<name>" -> design document
const failures = new Map(); // key -> { times, reply, status }
let lastView = {};          // what the last view query asked and received
const viewFaults = new Map(); // bucket -> { after, errors, remove, add, pages }
let lastForm = '';          // the last bucket creation form

// ---- buckets' keys ------------------------------------------------------------

const bucketMark = 'bkt~';
const prefixOf = (bucket) =>
  (bucket === 'default' || (buckets[bucket] && buckets[bucket].plain) ? '' : bucketMark + bucket + '~');
// The bucket's own key of a memcached key, or null for another bucket's.
function ownKey(bucket, key) {
  const prefix = prefixOf(bucket);
  if (prefix === '') return key.startsWith(bucketMark) ? null : key;
  return key.startsWith(prefix) ? key.slice(prefix.length) : null;
}

// ---- memcached, text protocol ----------------------------------------------

// Runs one command on a fresh connection and resolves with the whole answer
// once `done(buffer)` says it is complete.
function memcached(command, done) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(memcachedPort, '127.0.0.1');
    let buf = Buffer.alloc(0);
    sock.on('connect', () => sock.write(command));
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (done(buf)) { sock.end(); resolve(buf); }
    });
    sock.on('error', reject);
  });
}

const endsWith = (s) => (buf) => buf.length >= s.length && buf.slice(buf.length - s.length).toString('latin1') === s;

// The crawler's walk of the hash table sees every item; its walk of the
// LRU lists misses items that are moving between them.
async function allKeys() {
  for (let attempt = 0; attempt < 50; attempt++) {
    const text = (await memcached('lru_crawler metadump hash\r\n',
      (b) => endsWith('END\r\n')(b) || /^BUSY|^ERROR/.test(b.toString('latin1')) && endsWith('\r\n')(b))).toString('latin1');
    if (/^BUSY|^ERROR/.test(text)) { await new Promise((r) => setTimeout(r, 20)); continue; }
    return text.split(/\r?\n/).filter((l) => l.startsWith('key='))
      .map((l) => decodeURIComponent(l.slice(4, l.indexOf(' '))));
  }
  throw new Error('memcached crawler stays busy');
}

// Parses the answer of a get command into [key, Buffer] pairs.
function parseValues(buf) {
  const out = [];
  let pos = 0;
  for (;;) {
    const eol = buf.indexOf('\r\n', pos, 'latin1');
    if (eol < 0) break;
    const line = buf.slice(pos, eol).toString('latin1');
    if (!line.startsWith('VALUE ')) break;
    const [, key, , bytes] = line.split(' ');
    const start = eol + 2;
    out.push([key, buf.slice(start, start + Number(bytes))]);
    pos = start + Number(bytes) + 2;
  }
  return out;
}

function getComplete(buf) {
  let pos = 0;
  for (;;) {
    const eol = buf.indexOf('\r\n', pos, 'latin1');
    if (eol < 0) return false;
    const line = buf.slice(pos, eol).toString('latin1');
    if (line === 'END') return true;
    if (!line.startsWith('VALUE ')) return true;
    pos = eol + 2 + Number(line.split(' ')[3]) + 2;
    if (pos > buf.length) return false;
  }
}

// The bucket's memcached keys.
async function bucketKeys(bucket) {
  return (await allKeys()).filter((k) => ownKey(bucket, k) !== null);
}

// The bucket's documents as [own key, Buffer], by key.
async function allDocuments(bucket) {
  const keys = (await bucketKeys(bucket)).sort();
  const docs = [];
  for (let i = 0; i < keys.length; i += 100) {
    const batch = keys.slice(i, i + 100);
    const answer = await memcached('get ' + batch.join(' ') + '\r\n', getComplete);
    for (const [key, value] of parseValues(answer)) docs.push([ownKey(bucket, key), value]);
  }
  docs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return docs;
}

async function itemCount(bucket) {
  return (await bucketKeys(bucket)).length;
}

// ---- HTTP helpers -------------------------------------------------------------

function reply(res, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': typeof body === 'string' ? 'text/plain' : 'application/json' });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

function bucketInfo(name) {
  const b = buckets[name];
  return {
    name, bucketType: 'membase', authType: b.password ? 'sasl' : 'none',
    proxyPort: b.reportedPort || b.port,
    uri: '/pools/default/buckets/' + name,
    nodes: [{ hostname: '127.0.0.1:' + adminPort, ports: { proxy: dataPort, direct: memcachedPort } }],
    basicStats: {},
  };
}

// ---- administration port ------------------------------------------------------

async function admin(req, res) {
  const body = await readBody(req);
  const url = new URL(req.url, 'http://127.0.0.1');
  const parts = url.pathname.split('/').filter((p) => p).map(decodeURIComponent);
  try {
    if (req.method === 'POST' && parts[0] === '_peer' && parts[1] === 'fail') {
      const f = JSON.parse(body.toString('utf8'));
      failures.set(f.key, { times: f.times, reply: f.reply, status: f.status, silent: !!f.silent });
      return reply(res, 200, { ok: true });
    }
    if (req.method === 'POST' && parts[0] === '_peer' && parts[1] === 'dataport') {
      const d = JSON.parse(body.toString('utf8'));
      if (!buckets[d.bucket]) return reply(res, 404, 'Requested resource not found.\r\n');
      buckets[d.bucket].reportedPort = d.port;
      return reply(res, 200, { ok: true });
    }
    if (req.method === 'POST' && parts[0] === '_peer' && parts[1] === 'viewfault') {
      const f = JSON.parse(body.toString('utf8'));
      viewFaults.set(f.bucket, { after: f.after || 0, errors: f.errors || 0, remove: f.remove, add: f.add, pages: 0 });
      return reply(res, 200, { ok: true });
    }
    if (req.method === 'GET' && parts[0] === '_peer' && parts[1] === 'lastview') return reply(res, 200, lastView);
    if (req.method === 'GET' && parts[0] === '_peer' && parts[1] === 'lastform') return reply(res, 200, lastForm);
    if (parts[0] === 'pools' && parts[1] === 'default' && parts[2] === 'buckets' && req.method !== 'GET') {
      return await administer(req, res, parts, body);
    }
    if (req.method !== 'GET' || parts[0] !== 'pools') return reply(res, 404, 'Not found.');
    if (parts.length === 1) {
      return reply(res, 200, {
        isAdminCreds: true, uuid: 'a1b2c3', implementationVersion: '2.2.0-test',
        pools: [{ name: 'default', uri: '/pools/default', streamingUri: '/poolsStreaming/default' }],
      });
    }
    if (parts[1] !== 'default') return reply(res, 404, 'Requested resource not found.\r\n');
    if (parts.length === 2) {
      return reply(res, 200, { name: 'default', buckets: { uri: '/pools/default/buckets' },
        nodes: [{ hostname: '127.0.0.1:' + adminPort, ports: { proxy: dataPort, direct: memcachedPort } }] });
    }
    if (parts[2] !== 'buckets') return reply(res, 404, 'Requested resource not found.\r\n');
    const info = async (name) => {
      const i = bucketInfo(name);
      i.basicStats = { itemCount: await itemCount(name) };
      return i;
    };
    if (parts.length === 3) {
      const all = [];
      for (const name of Object.keys(buckets)) all.push(await info(name));
      return reply(res, 200, all);
    }
    if (!buckets[parts[3]]) return reply(res, 404, 'Requested resource not found.\r\n');
    return reply(res, 200, await info(parts[3]));
  } catch (e) {
    return reply(res, 500, { error: 'unknown_error', reason: String(e.message) });
  }
}

async function removeDocuments(bucket) {
  for (const key of await bucketKeys(bucket)) await memcached('delete ' + key + '\r\n', endsWith('\r\n'));
}

async function administer(req, res, parts, body) {
  if (req.method === 'POST' && parts.length === 3) {
    lastForm = body.toString('utf8');
    const form = new URLSearchParams(lastForm);
    const name = form.get('name') || '';
    const errors = {};
    if (!name) errors.name = 'Bucket name cannot be empty';
    else if (buckets[name]) errors.name = 'Bucket with given name already exists';
    if (!(Number(form.get('ramQuotaMB')) >= 100)) errors.ramQuotaMB = 'RAM quota cannot be less than 100 MB';
    const sasl = form.get('authType') === 'sasl';
    const port = sasl ? 0 : Number(form.get('proxyPort'));
    if (!sasl && port && Object.values(buckets).some((b) => b.asked === port)) errors.proxyPort = 'port is already in use';
    if (Object.keys(errors).length) return reply(res, 400, { errors });
    buckets[name] = { password: sasl ? form.get('saslPassword') || '' : '', flush: form.get('flushEnabled') === '1',
      asked: sasl ? undefined : port };
    if (sasl) {
      buckets[name].proxyPort = 0;
      buckets[name].port = 0;
    } else {
      const server = net.createServer((c) => dataConnection(c, name));
      buckets[name].port = await new Promise((resolve) => {
        server.once('error', () => resolve(listen(net.createServer((c) => dataConnection(c, name)), 0)));
        server.listen(port, '127.0.0.1', () => resolve(server.address().port));
      });
    }
    res.writeHead(202);
    return res.end();
  }
  const name = parts[3];
  if (!buckets[name]) return reply(res, 404, 'Requested resource not found.\r\n');
  if (req.method === 'DELETE' && parts.length === 4) {
    await removeDocuments(name);
    delete buckets[name];
    return reply(res, 200, '');
  }
  if (req.method === 'POST' && parts[4] === 'controller' && parts[5] === 'doFlush') {
    if (!buckets[name].flush) return reply(res, 400, { _: 'Flush is disabled for the bucket' });
    await removeDocuments(name);
    return reply(res, 200, '');
  }
  if (req.method === 'POST' && parts[4] === 'controller' && parts[5] === 'compactBucket') return reply(res, 200, '');
  return reply(res, 404, 'Not found.');
}

// ---- view port ------------------------------------------------------------------

function typeRank(v) {
  if (v === null || v === undefined) return 0;
  if (v === false) return 1;
  if (v === true) return 2;
  if (typeof v === 'number') return 3;
  if (typeof v === 'string') return 4;
  if (Array.isArray(v)) return 5;
  return 6;
}

function collate(a, b) {
  const ra = typeRank(a), rb = typeRank(b);
  if (ra !== rb) return ra - rb;
  if (ra === 3) return a - b;
  if (ra === 4) return a < b ? -1 : a > b ? 1 : 0;
  if (ra === 5) {
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
      const c = collate(a[i], b[i]);
      if (c) return c;
    }
    return a.length - b.length;
  }
  if (ra === 6) return collate(JSON.stringify(a), JSON.stringify(b));
  return 0;
}

function queryError(res, name, value) {
  reply(res, 400, { error: 'query_parse_error', reason: `Invalid value for ${name}: "${value}"` });
}

async function runView(res, bucket, design, viewName, params) {
  const view = design.views && design.views[viewName];
  if (!view || typeof view.map !== 'string') return reply(res, 404, { error: 'not_found', reason: 'missing_named_view' });
  const ints = {};
  for (const name of ['limit', 'skip']) {
    if (!params.has(name)) continue;
    const v = params.get(name);
    if (!/^\d+$/.test(v)) return queryError(res, 'integer', v);
    ints[name] = Number(v);
  }
  const keys = {};
  for (const name of ['key', 'startkey', 'endkey']) {
    if (!params.has(name)) continue;
    try { keys[name] = JSON.parse(params.get(name)); } catch (e) { return queryError(res, 'json', params.get(name)); }
  }
  for (const name of ['startkey_docid', 'endkey_docid']) if (params.has(name)) keys[name] = params.get(name);
  const inclusiveEnd = params.get('inclusive_end') !== 'false';
  const stale = params.get('stale');
  if (stale !== null && !['false', 'ok', 'update_after'].includes(stale)) return queryError(res, 'stale', stale);
  const descending = params.get('descending') === 'true';

  let map;
  let current = null;
  const context = { emit: (k, v) => current.push({ k, v }) };
  try {
    map = new vm.Script('(' + view.map + ')').runInNewContext(context);
    if (typeof map !== 'function') throw new Error('not a function');
  } catch (e) {
    return reply(res, 500, { error: 'invalid_design_document', reason: 'Syntax error in the map function: ' + e.message });
  }
  const rows = [];
  const includeDocs = params.get('include_docs') === 'true';
  for (const [id, bytes] of await allDocuments(bucket)) {
    let doc;
    let type = 'json';
    try { doc = JSON.parse(bytes.toString('utf8')); } catch (e) { doc = bytes.toString('base64'); type = 'base64'; }
    const meta = { id, rev: '1-0', type, flags: 0, expiration: 0 };
    current = [];
    try {
      map(doc, meta);
    } catch (e) {
      continue;  // a map function failing on one document skips it, as the server does
    }
    for (const { k, v } of current) {
      const row = { id, key: k === undefined ? null : k, value: v === undefined ? null : v };
      if (includeDocs) {
        row.doc = type === 'json' ? { meta: { id, rev: meta.rev, expiration: 0, flags: 0 }, json: JSON.parse(bytes.toString('utf8')) }
          : { meta: { id, rev: meta.rev, expiration: 0, flags: 0, att_reason: 'non-JSON mode' }, base64: doc };
      }
      rows.push(row);
    }
  }
  rows.sort((a, b) => collate(a.key, b.key) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  if (descending) rows.reverse();
  const sign = descending ? -1 : 1;
  // A row's place against a key and, where given, a document id: rows of
  // an equal key stand in the order of their ids (reversed when descending).
  const place = (r, key, docid) => {
    const c = collate(r.key, key);
    if (c || docid === undefined) return sign * c;
    return sign * (r.id < docid ? -1 : r.id > docid ? 1 : 0);
  };
  let out = rows.filter((r) =>
    (!('key' in keys) || collate(r.key, keys.key) === 0) &&
    (!('startkey' in keys) || place(r, keys.startkey, keys.startkey_docid) >= 0) &&
    (!('endkey' in keys) || (inclusiveEnd ? place(r, keys.endkey, keys.endkey_docid) <= 0
      : place(r, keys.endkey, keys.endkey_docid) < 0)));
  const total = rows.length;
  out = out.slice(ints.skip || 0);
  if ('limit' in ints) out = out.slice(0, ints.limit);
  const answer = { total_rows: total, rows: out };
  // The view faults of the bucket, counted over its pages (queries of more
  // than one row).
  if ((ints.limit || 0) > 1) {
    const f = viewFaults.get(bucket);
    if (f) {
      f.pages += 1;
      if (f.pages > f.after && f.errors > 0) {
        // A node that failed: its rows are missing and the answer says so.
        f.errors -= 1;
        answer.rows = out.slice(0, Math.floor(out.length / 2));
        answer.errors = [{ from: '127.0.0.1:' + restPort, reason: 'node down' }];
      }
      if (f.pages === f.after) {
        for (const key of f.remove || []) await memcached('delete ' + prefixOf(bucket) + key + '\r\n', endsWith('\r\n'));
        for (const [key, value] of Object.entries(f.add || {})) {
          const bytes = Buffer.from(typeof value === 'string' ? value : JSON.stringify(value), 'utf8');
          await memcached(`set ${prefixOf(bucket)}${key} 0 0 ${bytes.length}\r\n` + bytes.toString('latin1') + '\r\n',
            endsWith('\r\n'));
        }
      }
    }
  }
  lastView = { query: params.toString(), rows: answer.rows.length, total_rows: total };
  return reply(res, 200, answer);
}

async function views(req, res) {
  const body = await readBody(req);
  const url = new URL(req.url, 'http://127.0.0.1');
  const parts = url.pathname.split('/').filter((p) => p).map(decodeURIComponent);
  const bucket = parts[0];
  try {
    if (!bucket || !buckets[bucket]) return reply(res, 404, { error: 'not_found', reason: 'no_couchbase_bucket_exists' });
    if (parts[1] !== '_design' || !parts[2]) return reply(res, 400, { error: 'bad_request', reason: 'unknown path' });
    const id = bucket + '/' + parts[2];
    if (parts.length === 3) {
      if (req.method === 'PUT') {
        let design;
        try { design = JSON.parse(body.toString('utf8')); } catch (e) {
          return reply(res, 400, { error: 'invalid_design_document', reason: 'Document is not valid JSON' });
        }
        designs.set(id, design);
        return reply(res, 201, { ok: true, id: '_design/' + parts[2] });
      }
      if (!designs.has(id)) return reply(res, 404, { error: 'not_found', reason: 'missing' });
      if (req.method === 'GET') return reply(res, 200, designs.get(id));
      if (req.method === 'DELETE') { designs.delete(id); return reply(res, 200, { ok: true }); }
      return reply(res, 405, { error: 'method_not_allowed', reason: 'Only GET, PUT and DELETE allowed' });
    }
    if (parts[3] !== '_view' || parts.length !== 5 || req.method !== 'GET') {
      return reply(res, 400, { error: 'bad_request', reason: 'unknown path' });
    }
    if (!designs.has(id)) return reply(res, 404, { error: 'not_found', reason: 'missing' });
    return await runView(res, bucket, designs.get(id), parts[4], url.searchParams);
  } catch (e) {
    return reply(res, 500, { error: 'unknown_error', reason: String(e.message) });
  }
}

// ---- data port --------------------------------------------------------------------

// A failure waiting for a store of the key through the protocol in use: a
// reply for the text protocol, a status for the binary one.
function takeFailure(key, binary) {
  const f = failures.get(key);
  if (!f || f.times <= 0 || (!f.silent && (binary ? !f.status : !f.reply))) return null;
  f.times -= 1;
  return f;
}

// An answer to the request `frame`: it carries the request's opaque back, as
// memcached does.
function binaryResponse(frame, status, body) {
  const value = Buffer.from(body, 'latin1');
  const header = Buffer.alloc(24);
  header[0] = 0x81;
  header[1] = frame[1];
  header.writeUInt16BE(status, 6);
  header.writeUInt32BE(value.length, 8);
  frame.copy(header, 12, 12, 16);
  return Buffer.concat([header, value]);
}

const storeCommands = new Set(['set', 'add', 'replace', 'append', 'prepend', 'cas']);

// The text commands whose second word is a key (the meta delete "md"
// included), and get's list of keys.
const keyCommands = new Set([...storeCommands, 'delete', 'md', 'incr', 'decr', 'touch']);

function dataConnection(client, startBucket) {
  let bucket = startBucket;
  const upstream = net.connect(memcachedPort, '127.0.0.1');
  upstream.on('data', (d) => client.write(d));
  upstream.on('error', () => client.destroy());
  upstream.on('close', () => client.destroy());
  client.on('close', () => upstream.destroy());
  client.on('error', () => upstream.destroy());
  let buf = Buffer.alloc(0);
  let binary = null;

  function text() {
    for (;;) {
      const eol = buf.indexOf('\r\n', 0, 'latin1');
      if (eol < 0) return;
      const line = buf.slice(0, eol).toString('latin1');
      const words = line.split(' ');
      let end = eol + 2;
      const store = storeCommands.has(words[0]);
      if (store) {
        end += Number(words[4]) + 2;
        if (buf.length < end) return;
      }
      if (store || words[0] === 'delete' || words[0] === 'md') {
        const f = takeFailure(words[1], false);
        if (f) {
          if (!f.silent) client.write(f.reply + '\r\n');
          buf = buf.slice(end);
          continue;
        }
      }
      const prefix = prefixOf(bucket);
      if (prefix && words.length > 1 && (keyCommands.has(words[0]) || words[0] === 'get' || words[0] === 'gets')) {
        const last = keyCommands.has(words[0]) ? 2 : words.length;
        for (let i = 1; i < last; i++) if (words[i]) words[i] = prefix + words[i];
        upstream.write(Buffer.concat([Buffer.from(words.join(' '), 'latin1'), buf.slice(eol, end)]));
      } else {
        upstream.write(buf.slice(0, end));
      }
      buf = buf.slice(end);
    }
  }

  function frames() {
    while (buf.length >= 24) {
      const total = 24 + buf.readUInt32BE(8);
      if (buf.length < total) return;
      const frame = buf.slice(0, total);
      buf = buf.slice(total);
      const opcode = frame[1];
      const keyLength = frame.readUInt16BE(2);
      const extras = frame[4];
      const key = frame.slice(24 + extras, 24 + extras + keyLength).toString('latin1');
      if (opcode === 0x20) { client.write(binaryResponse(frame, 0, 'PLAIN')); continue; }
      if (opcode === 0x21) {
        const parts = frame.slice(24 + extras + keyLength).toString('latin1').split('\0');
        const b = buckets[parts[1]];
        const ok = key === 'PLAIN' && b && parts[2] === b.password;
        if (ok) bucket = parts[1];
        client.write(ok ? binaryResponse(frame, 0, 'Authenticated') : binaryResponse(frame, 0x20, 'Auth failure'));
        continue;
      }
      if (opcode >= 0x01 && opcode <= 0x04) {
        const f = takeFailure(key, true);
        if (f && f.silent) continue;
        if (f) { client.write(binaryResponse(frame, f.status, 'Temporary failure')); continue; }
      }
      const prefix = prefixOf(bucket);
      if (prefix && keyLength > 0) {
        // The bucket's key behind its prefix: key length and body grow.
        const newKey = Buffer.from(prefix + key, 'latin1');
        const header = Buffer.from(frame.slice(0, 24));
        header.writeUInt16BE(newKey.length, 2);
        header.writeUInt32BE(frame.readUInt32BE(8) + newKey.length - keyLength, 8);
        upstream.write(Buffer.concat([header, frame.slice(24, 24 + extras), newKey, frame.slice(24 + extras + keyLength)]));
        continue;
      }
      upstream.write(frame);
    }
  }

  client.on('data', (d) => {
    buf = Buffer.concat([buf, d]);
    if (binary === null) binary = buf[0] === 0x80;
    if (binary) frames(); else text();
  });
}

function listen(server, port) {
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server.address().port)));
}

// Gives a bucket its own data port, unless it has none ("proxyPort" 0).
async function openDataPort(name) {
  const b = buckets[name];
  if (b.proxyPort === 0) { b.port = 0; return; }
  if (b.proxyPort) { b.port = b.proxyPort; return; }  // a port of its own already
  b.port = await listen(net.createServer((c) => dataConnection(c, name)), 0);
}

(async () => {
  dataPort = await listen(net.createServer((c) => dataConnection(c, 'default')), 0);
  for (const name of Object.keys(buckets)) {
    if (name === 'default') buckets[name].port = dataPort; else await openDataPort(name);
  }
  restPort = await listen(http.createServer(views), 0);
  if (process.env.RUDO_PEER_ENV) {
    fs.appendFileSync(process.env.RUDO_PEER_ENV,
      `restport=${restPort}\ndataport=${dataPort}\nmemcachedport=${memcachedPort}\n`);
  }
  await listen(http.createServer(admin), adminPort);
})();
