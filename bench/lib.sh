# Shared by the bench scripts (sourced).

# median: the median of the numbers on standard input, one per line.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# ratio <a> <b>: a / b with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
now() { date +%s.%N; }

# reference_payload <build dir>: prints the path of the reference payload (200 MiB in 2,500
# files of mixed content), made once per build tree and again when its maker changes.
reference_payload() {
  local data="$1/bench-data" maker
  maker="$(dirname "${BASH_SOURCE[0]}")/make_reference_payload.py"
  mkdir -p "$data"
  if [ ! -f "$data/reference-payload.zip" ] || [ "$maker" -nt "$data/reference-payload.zip" ]; then
    echo "making the reference payload..." >&2
    python3 "$maker" "$data/reference-payload.zip"
  fi
  echo "$data/reference-payload.zip"
}
