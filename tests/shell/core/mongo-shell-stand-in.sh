#!/bin/bash
# Stands in for the user's MongoDB shell in the tests: reads the script on
# standard input and answers as the shell does (including the "switched to"
# line and the value wrappers), or fails as the test asks.
#
# Environment:
#   STANDIN_RECORD       file that receives the arguments, the modes of the
#                        standard input and output files, the working folder
#                        and the script read
#   STANDIN_MODE         normal (default) | fail | garbage | crash | denied
#                        (denied: the script's login is refused)
#   STANDIN_SLEEP        seconds to wait before answering
#   STANDIN_VERSION      the answer to db.version() (default 3.2.22 when
#                        unset; set empty, an empty line; 2.6.12 stands for
#                        a 2.x server)
#   STANDIN_FAIL_STATEMENT  a script line on which the shell fails (an error
#                        printed, exit code 1), as when a later statement of
#                        a run is refused
#   STANDIN_COLLECTIONS  the answer to db.getCollectionNames()
#   STANDIN_FIND         the answer to a find() or an aggregate() (printed as it is, with
#                        printf %b, so "\n" makes lines)
#   STANDIN_COUNT        the answer to a count() (default 3)
#   STANDIN_INDEXES      the answer to getIndexes() (printed with printf %b;
#                        by default a list of three indexes, one of them
#                        holding an array value and a "]" inside a text)

record=${STANDIN_RECORD:-/dev/null}
stdin_file=$(readlink /proc/$$/fd/0)
stdin_mode=$(stat -L -c %a /proc/$$/fd/0)
stdout_file=$(readlink /proc/$$/fd/1)
stdout_mode=$(stat -L -c %a /proc/$$/fd/1)
{
  echo "pid:$$"
  for a in "$@"; do printf 'arg:%s\n' "$a"; done
  echo "stdin:$stdin_file"
  echo "stdin-mode:$stdin_mode"
  echo "stdout:$stdout_file"
  echo "stdout-mode:$stdout_mode"
  echo "cwd:$(pwd)"
} >>"$record"

if [ -n "$STANDIN_SLEEP" ]; then
  sleep "$STANDIN_SLEEP"
fi

case "${STANDIN_MODE:-normal}" in
  fail)
    echo "2016-05-01T10:00:00.000+0000 W NETWORK  [thread1] Failed to connect to 127.0.0.1:1, reason: errno:111 Connection refused"
    echo "Error: couldn't connect to server 127.0.0.1:1, connection attempt failed" >&2
    exit 1
    ;;
  garbage)
    printf '\x01\xfe\xff}} ][ {{"\n\x00\x07 not a shell\n'
    exit 0
    ;;
  crash)
    kill -KILL $$
    ;;
esac

while IFS= read -r line || [ -n "$line" ]; do
  printf 'script:%s\n' "$line" >>"$record"
  if [ -n "$STANDIN_FAIL_STATEMENT" ] && [ "$line" = "$STANDIN_FAIL_STATEMENT" ]; then
    echo "$(date -u +%Y-%m-%dT%H:%M:%S.000+0000) E QUERY    [thread1] Error: not authorized on test to execute command { listCollections: 1.0 } : src/mongo/shell/db.js:1"
    exit 1
  fi
  case "$line" in
    "var __rudoAuth = db.getSiblingDB("*)
      if [ "$STANDIN_MODE" = denied ]; then
        echo "Error: Authentication failed."
        exit 1
      fi
      ;;
    "use "*) echo "switched to db ${line#use }" ;;
    "db = db.getSiblingDB("*)
      # The shell echoes the database's name; the stand-in prints the literal.
      name=${line#db = db.getSiblingDB(}
      echo "${name%)}"
      ;;
    db.*.count\(\)) echo "${STANDIN_COUNT:-3}" ;;
    "DBQuery.shellBatchSize = "*) echo "${line#DBQuery.shellBatchSize = }" ;;
    "db.getMongo().setReadPref("*) ;;
    "db.getCollectionNames()")
      if [ -n "$STANDIN_COLLECTIONS" ]; then
        printf '%s\n' "$STANDIN_COLLECTIONS"
      else
        printf '[\n\t"alpha",\n\t"beta"\n]\n'
      fi
      ;;
    "db.version()") echo "${STANDIN_VERSION-3.2.22}" ;;
    "db.getCollection("*").getIndexes()")
      if [ -n "$STANDIN_INDEXES" ]; then
        printf '%b\n' "$STANDIN_INDEXES"
      else
        cat <<'LIST'
[
	{
		"v" : 1,
		"key" : {
			"_id" : 1
		},
		"name" : "_id_",
		"ns" : "shop.orders"
	},
	{
		"v" : 1,
		"key" : {
			"kind" : 1,
			"qty" : -1
		},
		"name" : "kind_1_qty_-1",
		"ns" : "shop.orders",
		"partialFilterExpression" : {
			"kind" : {
				"$in" : [
					"a]",
					"b"
				]
			}
		}
	},
	{
		"v" : 1,
		"key" : {
			"when" : 1
		},
		"name" : "when_1",
		"ns" : "shop.orders"
	}
]
LIST
      fi
      ;;
    db.*.find*|db\[*.find*|db.*.aggregate\(*) printf '%b\n' "$STANDIN_FIND" ;;
    "") ;;
    *) echo "$(date -u +%Y-%m-%dT%H:%M:%S.000+0000) E QUERY    [thread1] SyntaxError: unexpected input: $line" ;;
  esac
done
echo "done" >>"$record"
exit 0
