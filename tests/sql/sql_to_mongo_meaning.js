// Runs shell commands of the SQL-to-MongoDB translator on a fixture
// collection with mingo and reports what each one removed or changed.
//
//   node sql_to_mongo_meaning.js <cases.json>
//
// <cases.json> holds {"fixture": [documents], "commands": [command texts]}.
// Each command runs on a fresh copy of the fixture, whatever collection it
// names. Output: one JSON list with, per command, {"collection", "removed"}
// for a remove and {"collection", "changed", "documents"} for an update (the
// _id values in order, and the changed documents afterwards), or {"error"}.
'use strict';

const fs = require('fs');
const path = require('path');
const mingo = require(path.join(__dirname, '..', 'peers', 'node_modules', 'mingo'));

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function ObjectId(hex) {
  return { $oid: hex };
}

function run(command) {
  const docs = JSON.parse(JSON.stringify(input.fixture));
  const outcome = {};
  const collection = (name) => ({
    remove(query, ...rest) {
      if (rest.length) throw new Error('remove takes one argument');
      const q = new mingo.Query(query);
      outcome.collection = name;
      outcome.removed = docs.filter((d) => q.test(d)).map((d) => d._id);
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
    new Function('db', 'ObjectId', command)(db, ObjectId);
  } catch (e) {
    return { error: String(e) };
  }
  return outcome;
}

process.stdout.write(JSON.stringify(input.commands.map(run)));
