#!/usr/bin/env bash
# Runs memcached with SASL on 127.0.0.1:$1; its user database and SASL
# configuration live in the scratch folder $2. The bucket user and its
# password (fresh for every start) go to the env file as bucket= and password=.
# memcached refuses to run as root: started by root, it runs as nobody, and
# the database and configuration move to a private temporary folder owned by
# nobody (the scratch folder may lie where nobody cannot enter, such as a
# clone in root's home folder); the folder goes when the peer stops.
set -euo pipefail
port=$1 state=$2
bucket=rudo_bucket
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')

user=()
conf=$state
if [ "$(id -u)" -eq 0 ]; then
  user=(-u nobody)
  conf=$(mktemp -d "${TMPDIR:-/tmp}/rudo-memcached-sasl-XXXXXX")
  trap 'rm -rf "$conf"' EXIT
fi
db=$conf/sasldb2
printf 'mech_list: plain\nsasldb_path: %s\n' "$db" > "$conf/memcached.conf"
printf '%s' "$password" | saslpasswd2 -p -a memcached -c -f "$db" "$bucket"
[ ${#user[@]} -eq 0 ] || chown -R nobody "$conf"
{ echo "bucket=$bucket"; echo "password=$password"; } >> "$RUDO_PEER_ENV"

if [ ${#user[@]} -eq 0 ]; then
  SASL_CONF_PATH=$conf exec memcached -l 127.0.0.1 -p "$port" -U 0 -m 64 -S
fi
# Stays as memcached's parent to remove the folder when the peer is stopped.
SASL_CONF_PATH=$conf memcached "${user[@]}" -l 127.0.0.1 -p "$port" -U 0 -m 64 -S &
child=$!
trap 'kill "$child" 2>/dev/null; wait "$child"; rm -rf "$conf"' EXIT
trap 'exit 0' TERM INT
wait "$child"
