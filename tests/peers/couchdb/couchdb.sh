#!/usr/bin/env bash
# Runs pouchdb-server on 127.0.0.1:$1, in memory; its configuration and log
# files go to the scratch folder $2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$2"
exec node "$here/../node_modules/pouchdb-server/bin/pouchdb-server" --in-memory --no-stdout-logs \
  --host 127.0.0.1 --port "$1" --dir "$2" --config "$2/config.json"
