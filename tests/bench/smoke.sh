#!/usr/bin/env bash
# Runs a benchmark briefly and checks that it ran and gave its figures,
# never how fast: the command must exit with 0 and its output (standard
# output and error together) must hold a line matching every pattern
# (extended regular expressions).
#   smoke.sh PATTERN... -- COMMAND [ARGUMENTS...]
set -uo pipefail
patterns=()
while [[ $# -gt 0 && $1 != "--" ]]; do
  patterns+=("$1")
  shift
done
if [[ $# -lt 2 ]]; then
  echo "usage: smoke.sh PATTERN... -- COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [[ $status -ne 0 ]]; then
  echo "smoke run failed: exit status $status" >&2
  exit 1
fi
missing=0
for pattern in "${patterns[@]}"; do
  if ! grep -Eq -- "$pattern" <<<"$output"; then
    echo "smoke run gave no line matching: $pattern" >&2
    missing=1
  fi
done
exit $missing
