'use strict';
// A test-only command that stores what a client cannot send itself:
// {rudoInsertUndecodable: <collection>, _id: <id>} inserts the document
// {_id, amount: Decimal128 1.5}, a type the workbench's decoder refuses, so
// that tests can watch a reader pass over a document it cannot decode.
const B = require('bson');

function register(command, store) {
  command(['rudoInsertUndecodable'], { run: (ctx) => {
    const name = ctx.view.rudoInsertUndecodable;
    const c = store.collectionOrCreate(ctx.db, name);
    c.insert({ _id: ctx.raw._id, amount: B.Decimal128.fromString('1.5') });
    return {};
  } });
}

module.exports = { register };
