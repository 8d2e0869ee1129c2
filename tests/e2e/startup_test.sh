#!/usr/bin/env bash
# The real executable under Wine picks its way of running from the command line.
source "$(dirname "$0")/lib.sh"
shared_prefix
tmp=$TMP

update="[installer] the update apply mode is not available in this build"
silent="[installer] the silent install is not available in this build"
window="[installer] the setup window is not available in this build"
# arguments | expected line (each mode still missing ends with 101)
cases=(
  "--update|$update"
  "--silent --update|$update"
  "--update --payload C:\\p.zip|$update"
  "--silent --uninstall|$silent"
  "--silent|$silent"
  "--uninstall --no-self-update|$window"
  "--Silent|$window"
  "--silent=1|$window"
  "--payload C:\\p.zip|$window"
  "|$window"
)
for c in "${cases[@]}"; do
  args=${c%%|*}; want=${c#*|}
  # shellcheck disable=SC2086
  rc=$(run_setup "$tmp/err" $args)
  got=$(tr -d '\r' < "$tmp/err")
  if [ "$rc" = 101 ] && [ "$got" = "$want" ]; then pass "[$args] -> $want"
  else fail "[$args]: exit $rc, stderr: $got (wanted 101 and: $want)"; fi
done
finish
