'use strict';
// The user and role management commands of a 3.2 server: usersInfo,
// createUser, updateUser, grantRolesToUser, revokeRolesFromUser, dropUser,
// rolesInfo, createRole, grantRolesToRole, revokeRolesFromRole,
// grantPrivilegesToRole, revokePrivilegesFromRole, dropRole. Users live in
// admin.system.users (so that they log in); user-defined roles in memory.
// Every database has the built-in roles below; "admin" also the cluster
// roles and "__system".
const { ServerError, isPlainObject } = require('./store');
const { makeUser } = require('./auth');

const DB_ROLES = {
  read: [{ resource: { db: '', collection: '' }, actions: ['collStats', 'dbHash', 'dbStats', 'find', 'killCursors', 'listCollections', 'listIndexes'] }],
  readWrite: [{ resource: { db: '', collection: '' }, actions: ['collStats', 'convertToCapped', 'createCollection', 'createIndex', 'dbHash', 'dbStats', 'dropCollection', 'dropIndex', 'emptycapped', 'find', 'insert', 'killCursors', 'listCollections', 'listIndexes', 'remove', 'renameCollectionSameDB', 'update'] }],
  dbAdmin: [{ resource: { db: '', collection: '' }, actions: ['bypassDocumentValidation', 'collMod', 'collStats', 'compact', 'convertToCapped', 'createCollection', 'createIndex', 'dbStats', 'dropCollection', 'dropDatabase', 'dropIndex', 'enableProfiler', 'reIndex', 'renameCollectionSameDB', 'repairDatabase', 'storageDetails', 'validate'] }],
  userAdmin: [{ resource: { db: '', collection: '' }, actions: ['changeCustomData', 'changePassword', 'createRole', 'createUser', 'dropRole', 'dropUser', 'grantRole', 'revokeRole', 'viewRole', 'viewUser'] }],
  dbOwner: [],
};
const ADMIN_ROLES = {
  clusterMonitor: [{ resource: { cluster: true }, actions: ['connPoolStats', 'getCmdLineOpts', 'getLog', 'getParameter', 'hostInfo', 'listDatabases', 'serverStatus', 'top'] }],
  root: [],
  __system: [{ resource: { anyResource: true }, actions: ['anyAction'] }],
};
const INHERITED = { dbOwner: ['readWrite', 'dbAdmin', 'userAdmin'], root: ['clusterMonitor'] };

function builtinNames(db) {
  return db === 'admin' ? [...Object.keys(DB_ROLES), ...Object.keys(ADMIN_ROLES)] : Object.keys(DB_ROLES);
}
function isBuiltin(role, db) { return builtinNames(db).includes(role); }

function builtinRole(role, db) {
  const privileges = (DB_ROLES[role] || ADMIN_ROLES[role]).map((p) => ({
    resource: p.resource.cluster || p.resource.anyResource ? { ...p.resource } : { db, collection: '' },
    actions: [...p.actions],
  }));
  return { role, db, isBuiltin: true, roles: (INHERITED[role] || []).map((r) => ({ role: r, db })), privileges };
}

// Role names of a command: {role, db} objects, or names of the command's database.
function roleRefs(value, db, field) {
  if (!Array.isArray(value)) throw new ServerError(2, `"${field}" argument must be an array`);
  return value.map((r) => {
    if (typeof r === 'string') return { role: r, db };
    if (isPlainObject(r) && typeof r.role === 'string' && typeof r.db === 'string') return { role: r.role, db: r.db };
    throw new ServerError(2, 'Role names must be either strings or objects');
  });
}

// A resource as one comparable text.
function resourceKey(resource) {
  if (!isPlainObject(resource)) throw new ServerError(2, 'resource must be an object');
  if (resource.cluster === true) return 'cluster';
  if (resource.anyResource === true) return 'anyResource';
  if (typeof resource.db === 'string' && typeof resource.collection === 'string') return `${resource.db}.${resource.collection}`;
  throw new ServerError(2, 'resource must have "db" and "collection" fields, or be the cluster');
}

function privilegeList(value) {
  if (!Array.isArray(value)) throw new ServerError(2, '"privileges" argument must be an array');
  return value.map((p) => {
    if (!isPlainObject(p) || !Array.isArray(p.actions)) throw new ServerError(2, 'a privilege needs "resource" and "actions"');
    resourceKey(p.resource);
    if (!p.actions.every((a) => typeof a === 'string')) throw new ServerError(2, 'actions must be strings');
    return { resource: { ...p.resource }, actions: [...p.actions] };
  });
}

function register(command, store) {
  const roles = new Map();  // "db.role" -> {role, db, roles, privileges}
  const users = () => store.collectionOrCreate('admin', 'system.users');

  const findUser = (user, db) => {
    const [r] = users().match({ user, db }, 1);
    return r ? r.raw() : null;
  };
  const needUser = (user, db) => {
    const u = findUser(user, db);
    if (!u) throw new ServerError(11, `Could not find user ${user}@${db}`);
    return u;
  };
  const replaceUser = (doc) => {
    users().remove({ user: doc.user, db: doc.db }, true);
    users().insert(doc);
  };
  const findRole = (role, db) => (isBuiltin(role, db) ? builtinRole(role, db) : roles.get(`${db}.${role}`) || null);
  const needRoles = (refs) => {
    for (const r of refs) if (!findRole(r.role, r.db)) throw new ServerError(31, `Could not find role: ${r.role}@${r.db}`);
  };
  const userRoles = (u) => (u.roles || []).map((r) => ({ role: r.role, db: r.db }));
  const userInfo = (u) => ({ _id: u._id, user: u.user, db: u.db, roles: userRoles(u) });
  const same = (a, b) => a.role === b.role && a.db === b.db;
  const needUserDefined = (role, db, what) => {
    if (isBuiltin(role, db)) throw new ServerError(2, `Cannot ${what} built-in role: ${role}@${db}`);
    const r = roles.get(`${db}.${role}`);
    if (!r) throw new ServerError(31, `Could not find role: ${role}@${db}`);
    return r;
  };
  const nameArg = (ctx) => {
    const v = ctx.view[ctx.name];
    if (typeof v !== 'string' || !v) throw new ServerError(2, `"${ctx.name}" must be a non-empty string`);
    return v;
  };

  command(['usersInfo'], { run: (ctx) => {
    const arg = ctx.view.usersInfo;
    let list;
    if (arg === 1 || arg === true) {
      list = users().match({ db: ctx.db }).map((r) => r.raw());
    } else {
      const refs = (Array.isArray(arg) ? arg : [arg]).map((a) => (typeof a === 'string' ? { user: a, db: ctx.db } : a));
      list = refs.map((a) => (isPlainObject(a) ? findUser(a.user, a.db) : null)).filter((u) => u);
    }
    return { users: list.map(userInfo) };
  } });

  command(['createUser'], { run: (ctx) => {
    const name = nameArg(ctx);
    const { pwd } = ctx.view;
    if (pwd === undefined && ctx.db !== '$external') {
      throw new ServerError(2, "Must provide a 'pwd' field for all user documents, except those with '$external' as the user's source db");
    }
    if (ctx.view.roles === undefined) throw new ServerError(2, '"createUser" command requires a "roles" array');
    const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
    if (findUser(name, ctx.db)) throw new ServerError(51003, `User "${name}@${ctx.db}" already exists`);
    needRoles(refs);
    const doc = makeUser(name, String(pwd), ctx.db);
    doc.roles = refs;
    users().insert(doc);
    return {};
  } });

  command(['updateUser'], { run: (ctx) => {
    const name = nameArg(ctx);
    const u = needUser(name, ctx.db);
    let doc = u;
    if (ctx.view.pwd !== undefined) doc = { ...makeUser(name, String(ctx.view.pwd), ctx.db), roles: u.roles };
    if (ctx.view.roles !== undefined) {
      const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
      needRoles(refs);
      doc = { ...doc, roles: refs };
    }
    replaceUser(doc);
    return {};
  } });

  command(['grantRolesToUser'], { run: (ctx) => {
    const name = nameArg(ctx);
    const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
    const u = needUser(name, ctx.db);
    needRoles(refs);
    const now = userRoles(u);
    for (const r of refs) if (!now.some((x) => same(x, r))) now.push(r);
    replaceUser({ ...u, roles: now });
    return {};
  } });

  command(['revokeRolesFromUser'], { run: (ctx) => {
    const name = nameArg(ctx);
    const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
    const u = needUser(name, ctx.db);
    needRoles(refs);
    replaceUser({ ...u, roles: userRoles(u).filter((x) => !refs.some((r) => same(x, r))) });
    return {};
  } });

  command(['dropUser'], { run: (ctx) => {
    const name = nameArg(ctx);
    if (!findUser(name, ctx.db)) throw new ServerError(11, `User "${name}@${ctx.db}" not found`);
    users().remove({ user: name, db: ctx.db }, true);
    return {};
  } });

  command(['rolesInfo'], { run: (ctx) => {
    const arg = ctx.view.rolesInfo;
    const showPrivileges = ctx.view.showPrivileges === true;
    let list;
    if (arg === 1 || arg === true) {
      list = [];
      if (ctx.view.showBuiltinRoles === true) list.push(...builtinNames(ctx.db).map((n) => builtinRole(n, ctx.db)));
      for (const r of roles.values()) if (r.db === ctx.db) list.push(r);
    } else {
      const refs = (Array.isArray(arg) ? arg : [arg]).map((a) => (typeof a === 'string' ? { role: a, db: ctx.db } : a));
      list = refs.map((a) => (isPlainObject(a) ? findRole(a.role, a.db) : null)).filter((r) => r);
    }
    return { roles: list.map((r) => {
      const out = { role: r.role, db: r.db, isBuiltin: isBuiltin(r.role, r.db), roles: r.roles.map((x) => ({ ...x })), inheritedRoles: r.roles.map((x) => ({ ...x })) };
      if (showPrivileges) {
        out.privileges = r.privileges.map((p) => ({ resource: { ...p.resource }, actions: [...p.actions] }));
        out.inheritedPrivileges = out.privileges.map((p) => ({ resource: { ...p.resource }, actions: [...p.actions] }));
      }
      return out;
    }) };
  } });

  command(['createRole'], { run: (ctx) => {
    const name = nameArg(ctx);
    if (ctx.view.privileges === undefined) throw new ServerError(2, '"createRole" command requires a "privileges" array');
    if (ctx.view.roles === undefined) throw new ServerError(2, '"createRole" command requires a "roles" array');
    const privileges = privilegeList(ctx.view.privileges);
    const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
    if (isBuiltin(name, ctx.db) || roles.has(`${ctx.db}.${name}`)) throw new ServerError(51002, `Role "${name}@${ctx.db}" already exists`);
    needRoles(refs);
    roles.set(`${ctx.db}.${name}`, { role: name, db: ctx.db, roles: refs, privileges });
    return {};
  } });

  command(['grantRolesToRole'], { run: (ctx) => {
    const r = needUserDefined(nameArg(ctx), ctx.db, 'grant roles to');
    const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
    needRoles(refs);
    for (const x of refs) if (!r.roles.some((y) => same(x, y))) r.roles.push(x);
    return {};
  } });

  command(['revokeRolesFromRole'], { run: (ctx) => {
    const r = needUserDefined(nameArg(ctx), ctx.db, 'revoke roles from');
    const refs = roleRefs(ctx.view.roles, ctx.db, 'roles');
    needRoles(refs);
    r.roles = r.roles.filter((y) => !refs.some((x) => same(x, y)));
    return {};
  } });

  command(['grantPrivilegesToRole'], { run: (ctx) => {
    const r = needUserDefined(nameArg(ctx), ctx.db, 'grant privileges to');
    for (const p of privilegeList(ctx.view.privileges)) {
      const had = r.privileges.find((q) => resourceKey(q.resource) === resourceKey(p.resource));
      if (had) {
        for (const a of p.actions) if (!had.actions.includes(a)) had.actions.push(a);
      } else {
        r.privileges.push(p);
      }
    }
    return {};
  } });

  command(['revokePrivilegesFromRole'], { run: (ctx) => {
    const r = needUserDefined(nameArg(ctx), ctx.db, 'revoke privileges from');
    for (const p of privilegeList(ctx.view.privileges)) {
      const had = r.privileges.find((q) => resourceKey(q.resource) === resourceKey(p.resource));
      if (had) had.actions = had.actions.filter((a) => !p.actions.includes(a));
    }
    r.privileges = r.privileges.filter((q) => q.actions.length > 0);
    return {};
  } });

  command(['dropRole'], { run: (ctx) => {
    const name = nameArg(ctx);
    needUserDefined(name, ctx.db, 'drop');
    roles.delete(`${ctx.db}.${name}`);
    return {};
  } });
}

module.exports = { register };
