#!/usr/bin/env bash
# Starts or stops one test server on 127.0.0.1 for the test suite.
#   peer.sh start NAME PEERDIR COMMAND...   (@PORT@, @STATE@, @PEERS@ are filled in)
#   peer.sh stop NAME PEERDIR
# On start, PEERDIR/NAME.env gets port=, pid= and log= lines; the server may
# append more lines to the file named by $RUDO_PEER_ENV.
set -u
action=$1 name=$2 dir=$3
shift 3
mkdir -p "$dir"
env_file=$dir/$name.env
state=$dir/$name.state

free_port() {
  node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"
}

stop_peer() {
  [ -f "$env_file" ] || return 0
  pid=$(sed -n 's/^pid=//p' "$env_file")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 -- "-$pid" 2>/dev/null || kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$env_file"
}

# Whether the socket listening on 127.0.0.1:$1 belongs to a process of the
# session $2 (the peer's own processes: it runs in a session of its own).
# The port is chosen free before the peer starts; another process may bind
# it meanwhile, and the peer's check must then not take that one for it.
listened_by_session() {
  node -e '
const fs = require("fs");
const [port, sid] = process.argv.slice(1).map(Number);
const inodes = new Set();
for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
  let text;
  try { text = fs.readFileSync(table, "utf8"); } catch { continue; }
  for (const line of text.split("\n").slice(1)) {
    const c = line.trim().split(/\s+/);
    if (c.length > 9 && c[3] === "0A" && parseInt(c[1].split(":")[1], 16) === port) inodes.add(c[9]);
  }
}
for (const p of fs.readdirSync("/proc")) {
  if (!/^[0-9]+$/.test(p)) continue;
  try {
    const stat = fs.readFileSync(`/proc/${p}/stat`, "utf8");
    if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[3]) !== sid) continue;
    for (const fd of fs.readdirSync(`/proc/${p}/fd`)) {
      const m = /^socket:\[([0-9]+)\]$/.exec(fs.readlinkSync(`/proc/${p}/fd/${fd}`));
      if (m && inodes.has(m[1])) process.exit(0);
    }
  } catch {}
}
process.exit(1);' "$1" "$2"
}

case $action in
start)
  stop_peer
  log=$dir/$name.log
  for attempt in 1 2 3 4 5; do
    rm -rf "$state"; mkdir -p "$state"
    port=$(free_port)
    args=()
    for a in "$@"; do
      a=${a//@PORT@/$port}; a=${a//@STATE@/$state}; a=${a//@PEERS@/$dir}
      args+=("$a")
    done
    : > "$env_file.tmp"
    RUDO_PEER_ENV=$env_file.tmp setsid "${args[@]}" >"$log" 2>&1 < /dev/null &
    pid=$!
    taken=0
    for _ in $(seq 300); do
      if ! kill -0 "$pid" 2>/dev/null; then
        # The port chosen free was bound by another process before the
        # peer bound it (peers start side by side): another port is tried.
        if grep -qiE 'EADDRINUSE|address already in use' "$log"; then
          taken=1
          break
        fi
        echo "peer $name exited early; its log:" >&2; cat "$log" >&2; exit 1
      fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        if ! listened_by_session "$port" "$pid"; then
          # Give the peer a moment to bind the port itself (a process of
          # its own may still be taking it over); else another has it.
          sleep 0.5
          listened_by_session "$port" "$pid" || { taken=1; break; }
        fi
        { echo "port=$port"; echo "pid=$pid"; echo "log=$log"; echo "state=$state"; cat "$env_file.tmp"; } > "$env_file"
        rm -f "$env_file.tmp"
        echo "peer $name listening on 127.0.0.1:$port (pid $pid)"
        exit 0
      fi
      sleep 0.1
    done
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 -- "-$pid" 2>/dev/null
    if [ "$taken" = 0 ]; then
      rm -f "$env_file.tmp"
      echo "peer $name did not listen on port $port within 30 s; its log:" >&2
      cat "$log" >&2
      exit 1
    fi
    echo "port $port of peer $name was taken by another process; trying another port" >&2
  done
  rm -f "$env_file.tmp"
  echo "peer $name found no free port in 5 tries" >&2
  exit 1
  ;;
stop)
  stop_peer
  echo "peer $name stopped"
  ;;
*)
  echo "usage: peer.sh start|stop NAME PEERDIR [COMMAND...]" >&2; exit 2 ;;
esac
