#!/usr/bin/env bash
# Runs memcached with SASL on 127.0.0.1:$1; its user database and SASL
# configuration live in the scratch folder $2. The bucket user and its
# password (fresh for every start) go to the env file as bucket= and password=.
set -euo pipefail
port=$1 state=$2
bucket=rudo_bucket
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
db=$state/sasldb2

printf 'mech_list: plain\nsasldb_path: %s\n' "$db" > "$state/memcached.conf"
printf '%s' "$password" | saslpasswd2 -p -a memcached -c -f "$db" "$bucket"

user=()
if [ "$(id -u)" -eq 0 ]; then
  user=(-u nobody)
  chown nobody "$db"
fi
{ echo "bucket=$bucket"; echo "password=$password"; } >> "$RUDO_PEER_ENV"
SASL_CONF_PATH=$state exec memcached "${user[@]}" -l 127.0.0.1 -p "$port" -U 0 -m 64 -S
