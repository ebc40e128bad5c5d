#!/usr/bin/env bash
# The record server's load test: marivolt-cloudd on loopback, on SQLite and on PostgreSQL, under
# 64 concurrent client-engine connections over 4 processes (cloud_load: paged queries, fetches by
# identifier and saves by four users), for a fixed time and count. In the same run, the same query
# endpoint under wrk (the same body at the same concurrency: the HTTP ceiling) and the store's
# SELECT for that query under pgbench on the same database (the database ceiling); our figures as
# ratios to theirs. Traffic only to 127.0.0.1 and a Unix socket in a private folder.
#
#   Platform/cloud/bench/cloud-load.sh [build folder] [seconds per run]
set -euo pipefail

build=$(realpath "${1:-build}")
seconds=${2:-10}
records=${RECORDS:-5000}
connections=64
processes=4
load="$build/Platform/cloud/test-helpers/cloud_load"
cloudd="$build/bin/marivolt-cloudd"
cloud="$build/bin/marivolt-cloud"
container=iCloud.com.pelwarn.Marivolt
pgbin=/usr/lib/postgresql/15/bin

work=$(mktemp -d)
pgdir=$(mktemp -d /tmp/marivolt-load-pg-XXXXXX)
servers=()
as_postgres=()
if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root: its own system user runs it, in a folder that user owns.
  chown postgres:postgres "$pgdir"
  as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
fi
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$work" "$pgdir"
}
trap cleanup EXIT

(cd "$pgdir" && "${as_postgres[@]}" "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres -E UTF8 --no-sync >/dev/null)
(cd "$pgdir" && "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w start \
  -o "-c listen_addresses='' -c unix_socket_directories='$pgdir' -c max_connections=200" >/dev/null)
psql -q -h "$pgdir" -U postgres -c "CREATE DATABASE cloud" postgres
postgres="host=$pgdir dbname=cloud user=postgres"

# start_server NAME [store arguments...]: starts marivolt-cloudd, sets $url.
start_server() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$cloudd" --folder "$work/$name" --port 0 --threads "$connections" --queue 256 "$@" \
    >"$work/$name.out" 2>"$work/$name.log" &
  servers+=($!)
  for _ in $(seq 100); do
    if [ -s "$work/$name.out" ]; then break; fi
    sleep 0.05
  done
  url=$(head -1 "$work/$name.out" | awk '{print $4}')
}

# measure NAME [store arguments...]: prints "qps p50 p99" lines into $work/NAME.result.
measure() {
  local name=$1
  shift
  start_server "$name" "$@"
  local tokens=()
  for i in 1 2 3 4; do
    code=$("$cloudd" --folder "$work/$name" "$@" user add "load$i" | awk '/^code/ {print $2}')
    "$cloud" --token-file "$work/$name-token$i.json" login "$url" "$code" >/dev/null
    tokens+=("$work/$name-token$i.json")
  done
  local files
  files=$(IFS=,; echo "${tokens[*]}")
  "$load" seed --server "$url" --folder "$work/$name-clients" --records "$records" --token-files "${tokens[0]}"
  if [ $# -gt 0 ]; then
    # Statistics of the fresh rows now, as autovacuum would make them a minute later.
    psql -q -h "$pgdir" -U postgres -c ANALYZE cloud
  fi
  "$load" run --server "$url" --folder "$work/$name-clients" --processes "$processes" --connections "$connections" \
    --seconds "$seconds" --requests 10000000 --records "$records" --token-files "$files" >"$work/$name.mixed"
  "$load" run --server "$url" --folder "$work/$name-clients" --processes "$processes" --connections "$connections" \
    --seconds "$seconds" --requests 10000000 --records "$records" --mix query >"$work/$name.query"
  "$load" body --records "$records" >"$work/body.json"
  CLOUD_BODY="$work/body.json" wrk -t "$processes" -c "$connections" -d "${seconds}s" --latency \
    -s "$(dirname "$0")/cloud-query.lua" "$url/v1/$container/public/query" >"$work/$name.wrk"
}

measure sqlite
measure postgres --postgres "$postgres"

# The SELECT the PostgreSQL store runs for that query body ("rank >= records/2" sorted by rank,
# a page of 20 and one more to know whether a cursor follows), with the rank's order key.
key=$(python3 -c "
import struct
n = $records // 2
bits = struct.unpack('>Q', struct.pack('>d', float(n)))[0]
bits = (~bits & (2**64 - 1)) if bits >> 63 else bits | (1 << 63)
print('01' + format(bits, '016x') + format((n ^ (1 << 63)) & (2**64 - 1), '016x'))")
cat >"$work/select.sql" <<SQL
SELECT id, archive, s0 FROM (SELECT r.id AS id, r.archive AS archive, j0.k AS s0 FROM records r
  LEFT JOIN fields AS j0 ON j0.rec = r.id AND j0.key = 'rank' AND j0.idx = -1
  WHERE r.container = '$container' AND r.type = 'Item' AND r.zone = E'_defaultZone\\x1f__defaultOwner__'
  AND r.id IN (SELECT f.rec FROM fields f WHERE f.key = 'rank' AND f.idx = -1
               AND (f.kind IN (2, 3) AND f.k >= '\\x$key'::bytea))) AS q
ORDER BY s0 ASC NULLS FIRST, id ASC LIMIT 21;
SQL
rows=$(psql -At -h "$pgdir" -U postgres -f "$work/select.sql" cloud | wc -l)
pgbench -n -h "$pgdir" -U postgres -c "$connections" -j "$processes" -T "$seconds" -f "$work/select.sql" cloud \
  >"$work/pgbench" 2>&1

field() { awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' "$1"; }
wrk_qps() { awk '/^Requests\/sec/ {print $2}' "$1"; }
wrk_pct() { awk -v p="$2" '$1 == p {print $2}' "$1"; }
tps=$(awk '/^tps/ {print $3}' "$work/pgbench")
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

echo "records $records, $connections connections over $processes processes, ${seconds}s per run; the SELECT returns $rows rows"
printf "%-34s %10s %10s %10s %s\n" case "req/s" "p50 ms" "p99 ms" "checked answers"
for store in sqlite postgres; do
  m="$work/$store.mixed"
  q="$work/$store.query"
  w="$work/$store.wrk"
  printf "%-34s %10s %10s %10s %s\n" "$store: mixed, client engine" "$(field "$m" qps)" "$(field "$m" p50)" \
    "$(field "$m" p99)" "ok $(field "$m" ok) retry $(field "$m" retry) bad $(field "$m" bad) hung $(field "$m" hung)"
  printf "%-34s %10s %10s %10s %s\n" "$store: queries, client engine" "$(field "$q" qps)" "$(field "$q" p50)" \
    "$(field "$q" p99)" "ok $(field "$q" ok) retry $(field "$q" retry) bad $(field "$q" bad) hung $(field "$q" hung)"
  printf "%-34s %10s %10s %10s\n" "$store: queries, wrk" "$(wrk_qps "$w")" "$(wrk_pct "$w" 50%)" "$(wrk_pct "$w" 99%)"
  echo "  $store: client-engine queries / wrk = $(ratio "$(field "$q" qps)" "$(wrk_qps "$w")")"
done
printf "%-34s %10s\n" "postgres: the SELECT, pgbench" "$tps"
echo "  postgres: client-engine queries / pgbench = $(ratio "$(field "$work/postgres.query" qps)" "$tps")"
echo "  postgres: wrk / pgbench = $(ratio "$(wrk_qps "$work/postgres.wrk")" "$tps")"
