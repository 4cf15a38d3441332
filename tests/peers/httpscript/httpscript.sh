#!/usr/bin/env bash
# Makes a throw-away certificate authority and two server certificates (one
# for 127.0.0.1, one for another host name), then runs the server.
set -euo pipefail
port=$1 state=$2
here=$(cd "$(dirname "$0")" && pwd)
cd "$state"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Rudo Test CA" \
  -keyout ca.key -out ca.pem >/dev/null 2>&1
for name in good wrong; do
  if [ $name = good ]; then san="IP:127.0.0.1"; else san="DNS:wrong.invalid"; fi
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout $name.key -out $name.csr >/dev/null 2>&1
  printf 'subjectAltName=%s\n' "$san" > $name.ext
  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile $name.ext -out $name.pem >/dev/null 2>&1
done
exec node "$here/server.js" "$port" "$state"
