#!/usr/bin/env bash
# fuzz/run_fuzzers.sh keeps the inputs that fail and prints their paths: run against stand-ins
# for the three fuzz targets, of which one finds a crash as libFuzzer reports one (a file named
# crash-* under the artifact prefix, exit status 1).
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/fuzz" "$work/kept"
for target in read_integers read_floats file_mode; do
  cat >"$work/build/fuzz/${target}_fuzz" <<STANDIN
#!/usr/bin/env bash
for argument; do case \$argument in -artifact_prefix=*) prefix=\${argument#-artifact_prefix=} ;; esac; done
[ "$target" = read_floats ] || exit 0
printf 'bad input' >"\${prefix}crash-0123abcd"
exit 1
STANDIN
  chmod +x "$work/build/fuzz/${target}_fuzz"
done

output=$(cd "$work" && FUZZ_ARTIFACTS="$work/kept" "$script" 1 build)
status=$?
echo "$output"
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1"; exit 1; }
[ -f "$work/kept/crash-0123abcd" ] || { echo "FAIL: the crashing input was not kept"; exit 1; }
grep -q "failing input of read_floats kept: $work/kept/crash-0123abcd" <<<"$output" ||
  { echo "FAIL: the kept input's path was not printed"; exit 1; }
echo "kept and named"
