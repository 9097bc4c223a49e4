#!/bin/sh
# Compiler launcher: runs one compile and keeps what it printed in
# <object>.warnings beside the object (removed when it printed nothing), so
# `make check-warnings` can fail on a warning without a flag in the compile
# line: turning that check on or off rebuilds nothing.
out= prev=
for arg in "$@"; do
    [ "$prev" = "-o" ] && out=$arg
    prev=$arg
done
[ -n "$out" ] || exec "$@"
log="$out.warnings"
"$@" 2>"$log.tmp"
status=$?
cat "$log.tmp" >&2
if [ -s "$log.tmp" ]; then mv -f "$log.tmp" "$log"; else rm -f "$log.tmp" "$log"; fi
exit $status
