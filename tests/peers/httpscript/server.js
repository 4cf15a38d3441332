// Scripted HTTP server for the HTTP client tests.
//   /status/<code>[?reason=<phrase>&body=<text>]  that status, reason and body
//   /empty/<key>/<n>   the first n requests of <key> get 200 with no body,
//                      later ones {"ok":true}; /hits/<key> tells how many came
//   /slow/<ms>         answers {"ok":true} after ms milliseconds
//   /cut/<code>?body=<text>&keep=<n>[&chunked=1]  that status and the
//                      length of the whole body (or chunked transfer),
//                      then only its first n bytes, and the connection ends
//   /auth              needs basic authentication couchuser:s3cret
//   /echo...           answers the request as JSON: method, url, headers,
//                      body (Base64)
//   /compacting...     a CouchDB database whose compaction is running: its
//                      information says "compact_running": true, temporary
//                      views answer no rows; /hits/compacting tells how many
//                      changing requests (not GET, not views) came
// Beside the main port: a forward proxy that needs basic authentication
// proxyuser:proxypwd (proxyport=), an HTTPS port whose certificate names
// 127.0.0.1 (tlsport=) and one whose certificate names another host
// (tlswrongport=); their authority is cafile=.
'use strict';
const http = require('http');
const https = require('https');
const fs = require('fs');
const path = require('path');

const port = Number(process.argv[2]);
const state = process.argv[3];
const hits = new Map();

function send(res, status, body, reason) {
  const buf = Buffer.from(body, 'utf8');
  res.writeHead(status, reason || http.STATUS_CODES[status] || 'Status', {
    'Content-Type': 'application/json',
    'Content-Length': buf.length,
  });
  res.end(buf);
}

function handler(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const parts = url.pathname.split('/').filter((p) => p !== '');
    const body = Buffer.concat(chunks);
    switch (parts[0]) {
      case 'status': {
        const code = Number(parts[1]);
        const text = url.searchParams.get('body') || '';
        if (code === 204 || code === 304) { res.writeHead(code); res.end(); return; }
        send(res, code, text, url.searchParams.get('reason'));
        return;
      }
      case 'empty': {
        const key = parts[1];
        const n = (hits.get(key) || 0) + 1;
        hits.set(key, n);
        send(res, 200, n <= Number(parts[2]) ? '' : '{"ok":true}');
        return;
      }
      case 'hits':
        send(res, 200, String(hits.get(parts[1]) || 0));
        return;
      case 'slow':
        setTimeout(() => send(res, 200, '{"ok":true}'), Number(parts[1]));
        return;
      case 'cut': {
        const whole = Buffer.from(url.searchParams.get('body') || '', 'utf8');
        const headers = { 'Content-Type': 'application/json' };
        if (url.searchParams.get('chunked') !== '1') headers['Content-Length'] = whole.length;
        res.writeHead(Number(parts[1]), headers);
        res.flushHeaders();
        const keep = whole.slice(0, Number(url.searchParams.get('keep') || 0));
        if (keep.length) res.write(keep);
        setTimeout(() => res.socket.destroy(), 20);
        return;
      }
      case 'auth': {
        const expected = 'Basic ' + Buffer.from('couchuser:s3cret').toString('base64');
        if (req.headers.authorization !== expected) {
          res.setHeader('WWW-Authenticate', 'Basic realm="test"');
          send(res, 401, '{"error":"unauthorized","reason":"Name or password is incorrect."}');
          return;
        }
        send(res, 200, '{"ok":true,"user":"couchuser"}');
        return;
      }
      case 'compacting': {
        const design = parts[1] === '_design';
        if (!design && req.method !== 'GET') hits.set('compacting', (hits.get('compacting') || 0) + 1);
        if (design && req.method === 'PUT') send(res, 201, JSON.stringify({ ok: true, id: parts[1] + '/' + parts[2], rev: '1-a' }));
        else if (design && req.method === 'GET') send(res, 200, '{"total_rows":0,"offset":0,"rows":[]}');
        else if (design) send(res, 200, '{"ok":true}');
        else if (parts.length === 1 && req.method === 'GET')
          send(res, 200, '{"db_name":"compacting","doc_count":0,"doc_del_count":0,"compact_running":true}');
        else send(res, 202, '{"ok":true}');
        return;
      }
      case 'echo':
        send(res, 200, JSON.stringify({
          method: req.method, url: req.url, headers: req.headers, body: body.toString('base64'),
        }));
        return;
      default:
        send(res, 404, '{"error":"not_found","reason":"missing"}');
    }
  });
}

// A forward proxy: absolute request targets only, basic authentication.
function proxyHandler(req, res) {
  const expected = 'Basic ' + Buffer.from('proxyuser:proxypwd').toString('base64');
  if (req.headers['proxy-authorization'] !== expected) {
    res.writeHead(407, 'Proxy Authentication Required', {
      'Proxy-Authenticate': 'Basic realm="proxy"', 'Content-Length': 0,
    });
    res.end();
    return;
  }
  let target;
  try { target = new URL(req.url); } catch (e) { res.writeHead(400); res.end(); return; }
  if (target.hostname !== '127.0.0.1') { res.writeHead(403); res.end(); return; }
  const headers = { ...req.headers, 'x-via-test-proxy': '1' };
  delete headers['proxy-authorization'];
  const up = http.request({
    host: target.hostname, port: target.port, method: req.method,
    path: target.pathname + target.search, headers,
  }, (upRes) => {
    res.writeHead(upRes.statusCode, upRes.statusMessage, upRes.headers);
    upRes.pipe(res);
  });
  up.on('error', () => { res.writeHead(502); res.end(); });
  req.pipe(up);
}

function listen(server, p) {
  return new Promise((resolve) => server.listen(p, '127.0.0.1', () => resolve(server.address().port)));
}

(async () => {
  const ca = path.join(state, 'ca.pem');
  const tls = (name) => https.createServer({
    key: fs.readFileSync(path.join(state, name + '.key')),
    cert: fs.readFileSync(path.join(state, name + '.pem')),
  }, handler);
  const proxyPort = await listen(http.createServer(proxyHandler), 0);
  const tlsPort = await listen(tls('good'), 0);
  const tlsWrongPort = await listen(tls('wrong'), 0);
  if (process.env.RUDO_PEER_ENV) {
    fs.appendFileSync(process.env.RUDO_PEER_ENV,
      `proxyport=${proxyPort}\ntlsport=${tlsPort}\ntlswrongport=${tlsWrongPort}\ncafile=${ca}\n`);
  }
  await listen(http.createServer(handler), port);
})();
