#!/usr/bin/env bash
# tools/test finds the packages of its list that are not installed and
# installs exactly those, non-interactively; a failed install stops it with
# a message and a non-zero status before anything is built. Runs tools/test
# with a made-up package list, in --dry-run or with an apt-get that fails.
set -uo pipefail
top="$1"
scratch=$(mktemp -d /tmp/tw-install-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_line() {  # output, line
  grep -qxF -- "$2" <<<"$1" || fail "expected the line '$2' in:"$'\n'"$1"
}

# cmake is installed wherever the tests run; the other names exist nowhere.
printf '# a comment\ncmake\n\ntw-no-such-package-a\n  tw-no-such-package-b  trailing words\n' \
  >"$scratch/packages.txt"
printf 'cmake\n' >"$scratch/installed.txt"

out=$(TW_PACKAGE_LIST="$scratch/packages.txt" "$top/tools/test" --dry-run 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "dry run: status $status"$'\n'"$out"
expect_line "$out" "missing: tw-no-such-package-a tw-no-such-package-b"
prefix=""
[ "$(id -u)" -eq 0 ] || prefix="sudo -n "
expect_line "$out" "would run: ${prefix}env DEBIAN_FRONTEND=noninteractive apt-get update -q"
expect_line "$out" "would run: ${prefix}env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends tw-no-such-package-a tw-no-such-package-b"

out=$(TW_PACKAGE_LIST="$scratch/installed.txt" "$top/tools/test" --dry-run 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "dry run, nothing missing: status $status"$'\n'"$out"
expect_line "$out" "missing: none"

# A failing apt-get: tools/test names the packages, fails, and builds nothing.
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$scratch/bin"
  cat >"$scratch/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $* ($DEBIAN_FRONTEND)" >>"$TW_APT_LOG"
case "$1" in install) exit 100 ;; esac
FAKE
  chmod +x "$scratch/bin/apt-get"
  out=$(PATH="$scratch/bin:$PATH" TW_APT_LOG="$scratch/apt.log" \
    TW_PACKAGE_LIST="$scratch/packages.txt" "$top/tools/test" 2>&1)
  status=$?
  [ "$status" -ne 0 ] || fail "failed install: status 0"$'\n'"$out"
  expect_line "$out" "tools/test: could not install tw-no-such-package-a tw-no-such-package-b"
  grep -q "Build files have been written\|Configuring" <<<"$out" && fail "built after a failed install"
  expect_line "$(cat "$scratch/apt.log")" "apt-get update -q (noninteractive)"
  expect_line "$(cat "$scratch/apt.log")" "apt-get install -y -q --no-install-recommends tw-no-such-package-a tw-no-such-package-b (noninteractive)"
fi

# Neither root nor password-less sudo: the missing packages are named, and
# tools/test fails.
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null &&
  "${as_nobody[@]}" test -x "$top/tools/test"; then
  chmod 755 "$scratch"
  out=$("${as_nobody[@]}" env PATH=/usr/bin:/bin TW_PACKAGE_LIST="$scratch/packages.txt" "$top/tools/test" 2>&1)
  status=$?
  [ "$status" -ne 0 ] || fail "not root: status 0"$'\n'"$out"
  expect_line "$out" "tools/test: these Debian packages are missing: tw-no-such-package-a tw-no-such-package-b"
fi

[ "$failures" -eq 0 ] && echo "tools/test install checks passed"
exit $((failures > 0))
