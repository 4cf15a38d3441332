'use strict';
// Renders values the way a MongoDB 3.x server writes them into its messages
// ("{ count: "c", query: {} }", "ObjectId('...')", "1.0" for a double).
const B = require('bson');

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v) && !v._bsontype &&
         !(v instanceof Date) && !(v instanceof RegExp) && !Buffer.isBuffer(v) && !(v instanceof Uint8Array);
}

function numberText(n, asDouble) {
  if (!Number.isFinite(n)) return Number.isNaN(n) ? 'nan.0' : (n > 0 ? 'inf.0' : '-inf.0');
  if (asDouble && Number.isInteger(n)) return n.toFixed(1);
  return String(n);
}

function value(v) {
  if (v === null || v === undefined) return v === null ? 'null' : 'undefined';
  if (typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') return numberText(v, !Number.isInteger(v));
  if (typeof v === 'bigint') return v.toString();
  if (v instanceof Date) return `new Date(${v.getTime()})`;
  if (v instanceof RegExp) return `/${v.source}/${v.flags}`;
  if (Array.isArray(v)) return v.length ? `[ ${v.map(value).join(', ')} ]` : '[]';
  switch (v._bsontype) {
    case 'Int32': return String(v.value);
    case 'Double': return numberText(v.value, true);
    case 'Long': return v.toString();
    case 'ObjectId': return `ObjectId('${v.toHexString()}')`;
    case 'Binary': return `BinData(${v.sub_type}, ${Buffer.from(v.buffer).toString('hex').toUpperCase()})`;
    case 'BSONRegExp': return `/${v.pattern}/${v.options}`;
    case 'Timestamp': return `Timestamp ${v.high}|${v.low}`;
    case 'MinKey': return 'MinKey';
    case 'MaxKey': return 'MaxKey';
    case 'Code': return v.scope ? `CodeWScope( ${v.code}, ${object(v.scope)})` : v.code;
    case 'BSONSymbol': return v.value;
    case 'Decimal128': return `NumberDecimal("${v.toString()}")`;
    default: break;
  }
  if (isPlainObject(v)) return object(v);
  return String(v);
}

function object(o) {
  const keys = Object.keys(o);
  if (!keys.length) return '{}';
  return `{ ${keys.map((k) => `${k}: ${value(o[k])}`).join(', ')} }`;
}

// The values of an index key as the server names them in E11000 messages.
function keyValues(values) {
  return `{ ${values.map((v) => `: ${value(v)}`).join(', ')} }`;
}

module.exports = { value, object, keyValues, isPlainObject, B };
