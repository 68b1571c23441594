#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack from the build, checked by lintian (no error, no
# warning), unpacked into a temporary root. It holds the program and the four tools a user runs, not the
# benchmark or the test helpers; a manual page for each, which man reads without a warning; one version
# everywhere. Each packaged program answers --help and --version (status 0) and refuses what it does not
# take (status 2, one line), offscreen, without making a window and without writing an index, a socket or
# anything else in the user's folders.
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
ulimit -c 0  # the check that bites below ends a program with a fatal error
build=$1
version=$2
work=$(mktemp -d)
cleanup() {
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

programs=(trovander trovander-open trovander-index trovander-mkdb trovander-search)

# --- the package ---------------------------------------------------------------------------------------
# cpack first brings the build up to date (its preinstall step), so the package is of the current source.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(find "$work/package" -maxdepth 1 -name 'trovander_*.deb')
[ -n "$deb" ] && [ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ] || fail "cpack made no single package: $deb"

# lintian says E: for errors and W: for warnings; every tag it shows at its default level is one of those.
lintian --display-info --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
tags=$(grep -E '^[EW]: ' "$work/lintian.log")
[ -z "$tags" ] || fail "lintian: $tags"
[ "$lintian_status" -eq 0 ] || fail "lintian ended with $lintian_status: $(cat "$work/lintian.log")"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Description | awk 'length > 80 { bad = 1 } END { exit bad }' ||
  fail "a description line is longer than 80 columns"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
installed=$(cd "$root/usr/bin" && ls | sort | tr '\n' ' ')
[ "$installed" = "trovander trovander-index trovander-mkdb trovander-open trovander-search " ] ||
  fail "the package's programs are: $installed"
# trovander-search's reader of the index, which it starts in its own place.
[ "$(ls "$root/usr/libexec/trovander")" = "trovander-search-index" ] ||
  fail "the package's programs started by others are: $(ls "$root/usr/libexec/trovander")"

# --- documents: one version everywhere ------------------------------------------------------------------
doc=$root/usr/share/doc/trovander
[ -s "$doc/copyright" ] || fail "no copyright file"
grep -q '^License: LicenseRef-proprietary' "$doc/copyright" || fail "the copyright file names another licence"
grep -q '<project_license>LicenseRef-proprietary</project_license>' \
  "$root/usr/share/metainfo/org.example.trovander.metainfo.xml" || fail "the metainfo names another licence"
gzip -t "$doc/changelog.gz" || fail "the changelog is no gzip file"
[ "$(zcat "$doc/changelog.gz" | head -1)" = "trovander ($version) unstable; urgency=medium" ] ||
  fail "the changelog begins: $(zcat "$doc/changelog.gz" | head -1)"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.trovander.metainfo.xml" ||
  fail "the metainfo's release is not $version"

export MANWIDTH=80
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || fail "no manual page for $p"
  # Section heads, as man shows them; groff's warnings (a bad request, a line it cannot break) fail.
  text=$(man --warnings=all -l "$page" 2>"$work/man.err") || fail "man -l $p: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l $p warns: $(cat "$work/man.err")"
  for head in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT; do
    grep -q "^$head\$" <<<"$text" || fail "the manual page of $p has no $head"
  done
  grep -q -- "--help" <<<"$text" && grep -q -- "--version" <<<"$text" || fail "$p(1) leaves out --help or --version"
  grep -q "XDG_" <<<"$text" || fail "$p(1) says nothing of the XDG_* variables"
  grep -q "Trovander $version" <<<"$text" || fail "$p(1) is not of version $version"
done
grep -q 'XDG_DATA_HOME/trovander/Main.mdb' <<<"$(man -l "$root/usr/share/man/man1/trovander.1.gz" 2>/dev/null)" ||
  fail "trovander(1) does not say where the index lives"

# --- the command line ------------------------------------------------------------------------------------
# Every folder the programs could write in is a fresh, empty one of this test's; the packaged tree is made
# read-only and compared afterwards as well (root may write anyway).
home=$work/home
mkdir -p "$home" "$work/data" "$work/config" "$work/cache" "$work/tmp"
mkdir -m 700 "$work/runtime"
chmod -R a-w "$root"
tree_before=$(find "$root" -printf '%p %s %T@\n' | sort)
# A sanitized build's settings reach its programs; nothing else of this environment does.
sanitizer_options=()
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!v:-}" ] && sanitizer_options+=("$v=${!v}")
done
run() {  # run PLATFORM PROGRAM ARGS...: the packaged program; status in $status, output in out/err files
  local platform=$1 program=$2
  shift 2
  env -i PATH=/usr/bin:/bin ${sanitizer_options[@]+"${sanitizer_options[@]}"} HOME="$home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    QT_QPA_PLATFORM="$platform" timeout 20 "$root/usr/bin/$program" "$@" >"$work/out" 2>"$work/err"
  status=$?
}
nothing_written() {  # nothing_written WHAT
  local left
  left=$(find "$home" "$work/data" "$work/config" "$work/cache" "$work/runtime" "$work/tmp" -mindepth 1)
  [ -z "$left" ] || fail "$1 wrote: $left"
  [ "$tree_before" = "$(find "$root" -printf '%p %s %T@\n' | sort)" ] || fail "$1 changed the packaged tree"
}

# A platform that cannot be loaded: a program that made its application object, and so could make a window,
# ends with Qt's fatal error instead. Checked on the program itself first, so the check is known to bite.
no_windows=trovander-no-window-system
{ run "$no_windows" trovander; } 2>/dev/null  # the shell's own note of the abort is no finding
[ "$status" -ne 0 ] && [ "$status" -ne 2 ] ||
  fail "the program started without a window system (status $status): the check below proves nothing"
nothing_written "trovander with no window system"

for p in "${programs[@]}"; do
  if [ "$p" = trovander ]; then expected_version="trovander $version"; else expected_version="$p (Trovander) $version"; fi
  for platform in offscreen "$no_windows"; do
    run "$platform" "$p" --version
    [ "$status" -eq 0 ] || fail "$p --version ($platform) ended with $status: $(cat "$work/err")"
    [ "$(cat "$work/out")" = "$expected_version" ] || fail "$p --version printed: $(cat "$work/out")"
    [ ! -s "$work/err" ] || fail "$p --version wrote to standard error: $(cat "$work/err")"

    run "$platform" "$p" --help
    [ "$status" -eq 0 ] || fail "$p --help ($platform) ended with $status: $(cat "$work/err")"
    head -1 "$work/out" | grep -q "^Usage: $p " || fail "$p --help printed: $(cat "$work/out")"
    [ ! -s "$work/err" ] || fail "$p --help wrote to standard error: $(cat "$work/err")"
    nothing_written "$p --help/--version ($platform)"
  done
done
grep -q 'XDG_DATA_HOME/trovander/Main.mdb' <(run offscreen trovander --help; cat "$work/out") ||
  fail "trovander --help does not say where the index lives"

# The program takes no arguments: anything else is one line on standard error and status 2, even an
# argument with a line break in it, and even with a running copy's socket nowhere to be asked.
for argument in notes.txt --verbose -session "$(printf 'two\nlines')" "$(printf 'bad\377byte')" ""; do
  for platform in offscreen "$no_windows"; do
    run "$platform" trovander "$argument"
    [ "$status" -eq 2 ] || fail "trovander '$argument' ($platform) ended with $status: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "trovander '$argument' wrote to standard output"
    [ "$(wc -l <"$work/err")" -eq 1 ] && [ "$(wc -c <"$work/err")" -gt 1 ] ||
      fail "trovander '$argument' did not say why in one line: $(cat "$work/err")"
    nothing_written "trovander '$argument'"
  done
done
# A tool's own bad command line keeps its own answer.
for p in trovander-open trovander-index trovander-mkdb trovander-search; do
  run offscreen "$p"
  [ "$status" -eq 2 ] || fail "$p without arguments ended with $status"
  nothing_written "$p without arguments"
done
echo "package test passed: $(basename "$deb"), lintian: no error or warning; info: $(grep -E "^I: " "$work/lintian.log" | cut -d" " -f3 | sort -u | tr "\n" " ")"
