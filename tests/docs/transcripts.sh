#!/usr/bin/env bash
# Every `$ ` transcript of the observer's documents (README.md, doc/GUIDE.md,
# doc/FAQ.md) and of the manual page's EXAMPLES, run against the program and compared
# byte for byte, so that documents and program cannot drift apart.
#   transcripts.sh SKYNOTE SOURCE_DIR MANUAL_PAGE
# SKYNOTE_BINARY, when set, is the program under test instead (an installed
# one); SKYNOTE_EXAMPLES_DIR the example lists (default SOURCE_DIR/examples)
# and SKYNOTE_MANUAL the manual page (also gzipped), so that an installed
# package's own can be checked.
#
# A transcript is a fenced block (a .EX block in the manual) whose lines
# that begin with `$ ` are commands, run by bash in a folder that holds a
# copy of examples/, with `skynote` the program under test.  The lines up to
# the next command are what it shows; a command goes on over the next line
# when it ends in a backslash, a pipe or &&.  The program ends every line with
# CR LF, and the documents show that as a plain line end: so each CR LF of
# the output is compared as LF, and any other CR stays and must be shown.
# A command may write to standard output or to the error stream, not to
# both, since a terminal interleaves them in an order a file does not keep.
. "$(dirname "$0")/../e2e/lib.sh"
source_dir=${2:?usage: $0 SKYNOTE SOURCE_DIR MANUAL_PAGE}
manual=${SKYNOTE_MANUAL:-${3:?usage: $0 SKYNOTE SOURCE_DIR MANUAL_PAGE}}
examples=${SKYNOTE_EXAMPLES_DIR:-$source_dir/examples}
echo "examples from $examples, manual page $manual"

# split_transcripts NAME: reads a document's blocks of transcript lines on standard
# input, one `@@@ START-LINE` line before each block, and writes each command
# and its expected output as files $work/t/NAME-LINE.{cmd,want}.
split_transcripts() {
    awk -v dir="$work/t" -v doc="$1" '
        function flush() { if (cmd != "") { printf "%s", want > (base ".want"); close(base ".want") } cmd = "" }
        /^@@@ / { flush(); line = $2; next }
        /^\$ / || (cmd != "" && open) {
            if (!open) { flush(); base = dir "/" doc "-" line; cmd = substr($0, 3); want = "" }
            else { cmd = cmd "\n" $0 }
            open = /(\\|\||&&)$/
            if (!open) { printf "%s\n", cmd > (base ".cmd"); close(base ".cmd") }
            line++; next
        }
        cmd != "" { want = want $0 "\n" }
        { line++ }
        END { flush() }'
}

# The Markdown documents: fenced blocks, their fence's indent taken off.
markdown() { # FILE
    awk '
        !fence && match($0, /^ *```/) { fence = 1; indent = RLENGTH - 3; printf "@@@ %d\n", NR + 1; next }
        fence && /^ *```/ { fence = 0; next }
        fence { print substr($0, indent + 1) }' "$1"
}

# The manual page's EXAMPLES: its .EX blocks, with the roff escapes the
# examples use turned back into their characters and the shipped lists'
# place on a Debian system turned into the copy's.
manual_examples() { # FILE
    { case $1 in *.gz) gzip -dc "$1" ;; *) cat "$1" ;; esac; } | awk '
        /^\.SH / { in_examples = ($0 ~ /^\.SH EXAMPLES/) }
        in_examples && /^\.EX/ { block = 1; printf "@@@ %d\n", NR + 1; next }
        /^\.EE/ { block = 0 }
        block' |
        sed -e 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(dq/"/g; s/\\(:u/ü/g; s/\\&//g; s/\\e/\\/g' \
            -e 's|/usr/share/doc/skynote/examples/|examples/|g'
}

rm -rf "$work/t" "$work/run" && mkdir -p "$work/t" "$work/run"
markdown "$source_dir/README.md" | split_transcripts README.md
markdown "$source_dir/doc/GUIDE.md" | split_transcripts GUIDE.md
markdown "$source_dir/doc/FAQ.md" | split_transcripts FAQ.md
manual_examples "$manual" | split_transcripts skynote.1
cp -R "$examples" "$work/run/examples"
export PATH="$work:$PATH" # `skynote` is lib.sh's wrapper of the program

count=0
mapfile -t cmd_files < <(printf '%s\n' "$work"/t/*.cmd | sort -V)
for cmd_file in "${cmd_files[@]}"; do
    [ -f "$cmd_file" ] || continue # no transcript at all: told below
    name=$(basename "$cmd_file" .cmd)
    (cd "$work/run" && bash -c "$(cat "$cmd_file")") >"$work/raw.out" 2>"$work/raw.err" </dev/null
    status=$?
    if [ -s "$work/raw.out" ] && [ -s "$work/raw.err" ]; then
        cp "$work/raw.out" "$work/out"
        cp "$work/raw.err" "$work/err"
        echo "  $name writes to both streams: redirect one of them in the document"
    else
        cat "$work/raw.out" "$work/raw.err" | perl -0777 -pe 's/\r\n/\n/g' >"$work/out"
        : >"$work/err"
    fi
    cp "${cmd_file%.cmd}.want" "$work/out.want"
    : >"$work/err.want"
    verdict "$name: $(head -n 1 "$cmd_file")" "$status" "$status"
    count=$((count + 1))
done
# A document whose transcripts all went missing (a changed fence, say)
# must not pass for one whose transcripts all match.
for doc in README.md GUIDE.md FAQ.md skynote.1; do
    ls "$work"/t/"$doc"-*.cmd >/dev/null 2>&1 || { echo "FAIL: no transcript found in $doc"; failed=$((failed + 1)); }
done
echo "transcripts: $count run"
finish
