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

case $action in
start)
  stop_peer
  rm -rf "$state"; mkdir -p "$state"
  port=$(free_port)
  log=$dir/$name.log
  args=()
  for a in "$@"; do
    a=${a//@PORT@/$port}; a=${a//@STATE@/$state}; a=${a//@PEERS@/$dir}
    args+=("$a")
  done
  : > "$env_file.tmp"
  RUDO_PEER_ENV=$env_file.tmp setsid "${args[@]}" >"$log" 2>&1 < /dev/null &
  pid=$!
  for _ in $(seq 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "peer $name exited early; its log:" >&2; cat "$log" >&2; exit 1
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      { echo "port=$port"; echo "pid=$pid"; echo "log=$log"; echo "state=$state"; cat "$env_file.tmp"; } > "$env_file"
      rm -f "$env_file.tmp"
      echo "peer $name listening on 127.0.0.1:$port (pid $pid)"
      exit 0
    fi
    sleep 0.1
  done
  echo "peer $name did not listen on port $port within 30 s; its log:" >&2
  cat "$log" >&2
  kill -- "-$pid" 2>/dev/null
  exit 1
  ;;
stop)
  stop_peer
  echo "peer $name stopped"
  ;;
*)
  echo "usage: peer.sh start|stop NAME PEERDIR [COMMAND...]" >&2; exit 2 ;;
esac
