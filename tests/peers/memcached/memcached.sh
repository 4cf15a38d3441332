#!/usr/bin/env bash
# Runs memcached on 127.0.0.1:$1 (as a plain user when started by root).
user=()
[ "$(id -u)" -eq 0 ] && user=(-u nobody)
exec memcached "${user[@]}" -l 127.0.0.1 -p "$1" -U 0 -m 64
