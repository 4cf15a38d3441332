#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from its seed corpus:
#   fuzz.sh <target binary> <seed corpus folder> <seconds>
# New inputs go to a scratch folder, so the seeds in the repository stay as
# they are; a crashing input is kept beside the binary. Exit code 77 (a
# skipped test) when the target is not built, as where clang is missing.
set -euo pipefail
bin=$1 seeds=$2 seconds=$3
if [ ! -x "$bin" ]; then
  echo "fuzz target $bin is not built (clang missing?): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$(dirname "$bin")/crash-$(basename "$bin")-" "$work" "$seeds"
