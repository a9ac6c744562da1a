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

# Authors' checks on configuration files, here straight from a folder on disk.
mkdir -p "$work/book"
cat > "$work/book/Story.xml" <<'XML'
<Story Path="pages">
  <item Page="a.htm" Pagename="Start"/>
  <item Pagename="Part"><item Page="\x\b.htm" Searchable=false RightClick=0 PasswordProtection=1/></item>
</Story>
XML
printf '<vars><var Name="Who">$Ann</var><var Name="Greet">Hi %%{who}</var></vars>' > "$work/book/vars.xml"
printf '<a n=12 d=2.0 f=1.5 b=True z=null e=empty s="q\"\"t">line1\r\n\\|\t<b/></a>' > "$work/book/x.xml"

check "story" "$(printf '1\t\\pages\\a.htm\tStart\tS\tR\t-\n1\t\tPart\tS\tR\t-\n2\t\\x\\b.htm\t\t-\t-\tP')" \
  "$("$tool" story "$work/book")"
check "xml" 'a b=True d=2.0 e=Empty f=1.5 n=12 s="q\"t" z=Null | line1\r\n\|\t
  b' "$("$tool" xml "$work/book" '\x.xml')"
check "expand" "Hi Ann! %{none}" "$("$tool" expand "$work/book" vars.xml 'Hi %{who}! %{none}')"

printf '<a>' > "$work/book/bad.xml"
out=$("$tool" xml "$work/book" bad.xml 2>"$work/err"); status=$?
check "xml error" "1||Error in XML" "$status|$out|$(cat "$work/err")"
printf '<Story>\n<item Page=maybe/></Story>' > "$work/book/Story.xml"
out=$("$tool" story "$work/book" 2>"$work/err"); status=$?
check "story error" "1||Attribute type not supported" "$status|$out|$(cat "$work/err")"

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
