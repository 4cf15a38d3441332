'use strict';
// Users and the two login mechanisms of a MongoDB 3.x server: SCRAM-SHA-1
// (saslStart/saslContinue) and MONGODB-CR (getnonce/authenticate).
const crypto = require('crypto');
const B = require('bson');
const { ServerError } = require('./store');

const ITERATIONS = 10000;

function md5hex(text) { return crypto.createHash('md5').update(Buffer.from(text, 'utf8')).digest('hex'); }
function hmac(key, data) { return crypto.createHmac('sha1', key).update(data).digest(); }
function sha1(data) { return crypto.createHash('sha1').update(data).digest(); }

// The user document as a 3.x server keeps it in admin.system.users.
function makeUser(user, password, db) {
  const digest = md5hex(`${user}:mongo:${password}`);
  const salt = crypto.randomBytes(16);
  const salted = crypto.pbkdf2Sync(Buffer.from(digest, 'utf8'), salt, ITERATIONS, 20, 'sha1');
  const clientKey = hmac(salted, 'Client Key');
  return {
    _id: `${db}.${user}`,
    user,
    db,
    credentials: {
      'SCRAM-SHA-1': {
        iterationCount: new B.Int32(ITERATIONS),
        salt: salt.toString('base64'),
        storedKey: sha1(clientKey).toString('base64'),
        serverKey: hmac(salted, 'Server Key').toString('base64'),
      },
      'MONGODB-CR': digest,
    },
    roles: [{ role: 'root', db: 'admin' }],
  };
}

const AUTH_FAILED = () => new ServerError(18, 'Authentication failed.');

// Strict Base64 as the server's decoder wants it.
function fromBase64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) {
    throw new ServerError(10270, 'invalid base64');
  }
  return Buffer.from(text, 'base64');
}

function payloadOf(cmd) {
  const p = cmd.payload;
  if (typeof p === 'string') return { bytes: fromBase64(p), binary: false };
  if (p && p._bsontype === 'Binary') return { bytes: Buffer.from(p.buffer), binary: true };
  throw new ServerError(17, 'Missing "payload" field in SASL command');
}

function payloadValue(bytes, binary) {
  return binary ? new B.Binary(bytes, 0) : bytes.toString('base64');
}

function unescapeName(text) {
  return text.replace(/=(2C|3D|..)?/g, (m, code) => {
    if (code === '2C') return ',';
    if (code === '3D') return '=';
    throw AUTH_FAILED();
  });
}

function fields(message) {
  const out = {};
  for (const part of message.split(',')) {
    const eq = part.indexOf('=');
    if (eq === 1) out[part[0]] = part.slice(2);
  }
  return out;
}

class Auth {
  constructor(store) {
    this.store = store;
  }

  findUser(user, db) {
    const users = this.store.collection('admin', 'system.users');
    if (!users) return null;
    const [r] = users.match({ user, db }, 1);
    return r ? r.raw() : null;
  }

  saslStart(conn, db, cmd) {
    const mechanism = cmd.mechanism;
    if (mechanism !== 'SCRAM-SHA-1') {
      throw new ServerError(2, `Unsupported mechanism ${mechanism}`);
    }
    const { bytes, binary } = payloadOf(cmd);
    const first = bytes.toString('utf8');
    if (!first.startsWith('n,,')) throw AUTH_FAILED();
    const bare = first.slice(3);
    const f = fields(bare);
    if (!bare.startsWith('n=') || f.n === undefined || !f.r) throw AUTH_FAILED();
    const user = this.findUser(unescapeName(f.n), db);
    if (!user || !user.credentials['SCRAM-SHA-1']) throw AUTH_FAILED();
    const cred = user.credentials['SCRAM-SHA-1'];
    const nonce = f.r + crypto.randomBytes(24).toString('base64');
    const serverFirst = `r=${nonce},s=${cred.salt},i=${cred.iterationCount.valueOf()}`;
    conn.sasl = { step: 1, db, user, bare, serverFirst, nonce, binary };
    return { conversationId: 1, done: false, payload: payloadValue(Buffer.from(serverFirst), binary) };
  }

  saslContinue(conn, db, cmd) {
    const s = conn.sasl;
    if (!s || s.db !== db) throw new ServerError(17, 'No SASL session state found');
    const id = cmd.conversationId;
    if (id === undefined || Number(id.valueOf()) !== 1) throw new ServerError(17, 'sasl: Mismatched conversation id');
    const { bytes } = payloadOf(cmd);
    if (s.step === 1) {
      conn.sasl = null;
      const final = bytes.toString('utf8');
      const f = fields(final);
      const withoutProof = final.slice(0, final.lastIndexOf(',p='));
      if (f.c !== 'biws' || f.r !== s.nonce || !f.p || !withoutProof) throw AUTH_FAILED();
      const cred = s.user.credentials['SCRAM-SHA-1'];
      const authMessage = `${s.bare},${s.serverFirst},${withoutProof}`;
      const storedKey = Buffer.from(cred.storedKey, 'base64');
      const proof = Buffer.from(f.p, 'base64');
      const signature = hmac(storedKey, authMessage);
      if (proof.length !== signature.length) throw AUTH_FAILED();
      const clientKey = Buffer.alloc(proof.length);
      for (let i = 0; i < proof.length; i++) clientKey[i] = proof[i] ^ signature[i];
      if (!crypto.timingSafeEqual(sha1(clientKey), storedKey)) throw AUTH_FAILED();
      const serverSig = hmac(Buffer.from(cred.serverKey, 'base64'), authMessage);
      conn.sasl = { ...s, step: 2 };
      return { conversationId: 1, done: false, payload: payloadValue(Buffer.from(`v=${serverSig.toString('base64')}`), s.binary) };
    }
    conn.sasl = null;
    if (bytes.length !== 0) throw AUTH_FAILED();
    conn.login(s.user.user, s.user.db);
    return { conversationId: 1, done: true, payload: payloadValue(Buffer.alloc(0), s.binary) };
  }

  getnonce(conn) {
    conn.nonce = crypto.randomBytes(8).toString('hex');
    return { nonce: conn.nonce };
  }

  authenticate(conn, db, cmd) {
    const mechanism = cmd.mechanism === undefined ? 'MONGODB-CR' : cmd.mechanism;
    if (mechanism !== 'MONGODB-CR') throw new ServerError(2, `Unsupported mechanism: ${mechanism}`);
    const expected = conn.nonce;
    conn.nonce = null;
    const { user: name, nonce, key } = cmd;
    if (typeof name !== 'string' || typeof nonce !== 'string' || typeof key !== 'string') {
      throw new ServerError(17, 'auth failed');
    }
    if (!expected || nonce !== expected) throw new ServerError(18, 'auth failed');
    const user = this.findUser(name, db);
    const digest = user && user.credentials['MONGODB-CR'];
    if (!digest || md5hex(nonce + name + digest) !== key) throw new ServerError(18, 'auth failed');
    conn.login(name, db);
    return { dbname: db, user: name };
  }
}

module.exports = { Auth, makeUser, md5hex };
