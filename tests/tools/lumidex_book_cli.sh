#!/usr/bin/env bash
# The book tool as a user sees it: what it prints, where, and its exit status.
set -u
tool=${BOOK_TOOL:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $(printf '%q' "$2")"; echo "  actual:   $(printf '%q' "$3")"
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/src/Pages/Sub" "$work/src/empty"
printf 'root file' > "$work/src/Readme.txt"
printf '<p>1</p>' > "$work/src/Pages/page1.htm"
printf 'a\0b' > "$work/src/Pages/Sub/bin.dat"
printf 'caf\xc3\xa9' > "$work/src/Pages/caf$(printf '\xc3\xa9').htm"
touch -d '2024-03-05 14:30:22' "$work/src/Readme.txt"

"$tool" mkimage "$work/src" "$work/book.mfs"
check "mkimage status" 0 $?

check "ls" "\\empty\\
\\Pages\\
\\Pages\\café.htm
\\Pages\\page1.htm
\\Pages\\Sub\\
\\Pages\\Sub\\bin.dat
\\Readme.txt" "$("$tool" ls "$work/book.mfs")"

# 2024-03-05 14:30:22 packs as date 0x5865 and time 0x73CB.
check "ls -l of a file" "F 9 00000020 586573CB \\Readme.txt" \
  "$("$tool" ls -l "$work/book.mfs" | grep 'Readme')"
check "ls -l of a folder" "D 0 00000010" "$("$tool" ls -l "$work/book.mfs" | grep 'Sub\\$' | cut -c1-12)"

check "cat bytes" "$(printf 'a\0b' | od -An -c)" "$("$tool" cat "$work/book.mfs" '\pages\SUB\bin.dat' | od -An -c)"
check "cat non-ASCII name" "café" "$("$tool" cat "$work/book.mfs" 'Pages/café.htm')"

out=$("$tool" cat "$work/book.mfs" '\Pages\missing.htm' 2>"$work/err"); status=$?
check "cat missing: status" 1 "$status"
check "cat missing: stdout" "" "$out"
check "cat missing: stderr" 'File "\Pages\missing.htm" not found' "$(cat "$work/err")"

printf 'MFS00000000junk' > "$work/bad.mfs"
out=$("$tool" ls "$work/bad.mfs" 2>"$work/err"); status=$?
check "bad image: status" 1 "$status"
check "bad image: stdout" "" "$out"
check "bad image: stderr" "Incorrect serialized format" "$(cat "$work/err")"

out=$("$tool" ls "$work/src/Readme.txt" 2>"$work/err"); status=$?
check "not an image" "1|\"$work/src/Readme.txt\" is not a store image" "$status|$(cat "$work/err")"

"$tool" frobnicate >/dev/null 2>&1
check "unknown command status" 1 $?
"$tool" >/dev/null 2>"$work/err"
check "usage" "Usage: lumidex-book COMMAND ..." "$(head -n 1 "$work/err")"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
