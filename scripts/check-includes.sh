#!/usr/bin/env bash
# Fails when a source file under src/ includes a header of a floor above its own, or of a floor beside it
# that its library does not link. The floors, lowest first, and what each may include (its own folder
# always): the same order src/*/CMakeLists.txt states in target_link_libraries.
# The tools and tests are held to the floors their targets link, which the build writes to
# BUILD_DIR/include-check.txt.
#   bash scripts/check-includes.sh [SRC_DIR [BUILD_DIR]]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src=${1:-"$root/src"}
map=${2:-"$root/build"}/include-check.txt

declare -A allowed=(
  [platform]=""
  [store]="platform"
  [indexer]="store platform"
  [search]="store platform"
  [results]="search store platform"
  [service]="indexer search store platform"
  [ui]="service results search indexer store platform"
)

status=0
# check_file FILE LABEL ALLOWED: every quoted include of FILE names a header of its own folder, or of a
# floor in ALLOWED (LABEL names the file's floor or target in the messages).
check_file() {
  local file=$1 label=$2 allowed_floors=$3 lineno=0 line target floor
  while IFS= read -r line; do
    lineno=$((lineno + 1))
    # Only quoted includes name our own headers; <...> are the system's and Qt's.
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ $target == */* ]]; then
      floor=${target%%/*}
      [ "$floor" = "$label" ] && continue
      if [ -z "${allowed[$floor]+set}" ]; then
        # Not a floor folder: generated files (ui_*.h), the tests' support and the like are not ours to judge.
        continue
      fi
      if [[ " $allowed_floors " != *" $floor "* ]]; then
        echo "${file#"$root"/}:$lineno: $label may not include $target (it may use: ${allowed_floors:-nothing else})" >&2
        status=1
      fi
    elif [ ! -e "$(dirname "$file")/$target" ]; then
      # A bare name must be a header of the file's own folder, or it could be anyone's.
      [[ $target == *.moc || $target == ui_* || $target == moc_* ]] && continue
      echo "${file#"$root"/}:$lineno: $target is not in $(dirname "${file#"$root"/}")/; name it by its folder" >&2
      status=1
    fi
  done <"$file"
}

for folder in "${!allowed[@]}"; do
  [ -d "$src/$folder" ] || continue
  while IFS= read -r -d '' file; do
    check_file "$file" "$folder" "${allowed[$folder]}"
  done < <(find "$src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

# The tools and tests: each source may use the floors its target links, as the build wrote them down.
checked_targets=""
if [ -f "$map" ]; then
  while IFS=$'\t' read -r file floors; do
    [ -n "$file" ] || continue
    check_file "$file" "$(basename "$(dirname "$file")")" "$floors"
  done <"$map"
  checked_targets=", and every tool and test uses only the floors it links"
else
  echo "check-includes: $map is missing (configure the build first); tools and tests not checked" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "check-includes: every #include under $src names its own folder or a floor its library links$checked_targets"
fi
exit "$status"
