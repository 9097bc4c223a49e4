#!/usr/bin/env bash
# Runs CI (.ci/run: `make test`, then the build report) the way a small, busy
# CI machine would: on a fresh clone of the committed HEAD, pinned to two CPUs
# that other busy processes share, with CI=true, no standard input and SIGINT
# ignored, as a background job starts it. Prints pass or fail and the time of
# each run, and when each phase began and ended.
#
#   tools/busy-ci.sh [-n RUNS] [-c CPUS] [-b BUSY] [-C | -N] [-k] [VAR=value...]
#
#   -n RUNS    runs in a row (default 1); stops at the first failure
#   -c CPUS    the CPUs to pin to, as taskset takes them (default 0,1)
#   -b BUSY    busy processes on those CPUs (default 2)
#   -C         cold: an empty ccache of the run's own, as on a new machine,
#              which the run's first build fills for its later ones (by
#              default the shared cache serves repeated runs, with
#              CCACHE_BASEDIR at the clones' parent)
#   -N         no ccache at all: every build of the run compiles everything
#   -k         keep the clone of the last run
#   VAR=value  set for the run, e.g. VENV=/path/to/venv to skip the venv setup
set -euo pipefail

runs=1 cpus=0,1 busy=2 cold=0 keep=0
while getopts "n:c:b:CNk" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        c) cpus=$OPTARG ;;
        b) busy=$OPTARG ;;
        C) cold=1 ;;
        N) cold=2 ;;
        k) keep=1 ;;
        *) sed -n '8,19s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

repo=$(git rev-parse --show-toplevel)
head=$(git -C "$repo" rev-parse HEAD)
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes are not tested" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/busy-ci.XXXXXX")

hogs=() ci=
cleanup() {
    trap - EXIT INT TERM
    # The CI run leads its own session: end its process group.
    if [ -n "$ci" ]; then kill -- "-$ci" 2>/dev/null || true; fi
    for p in "${hogs[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ "$keep" = 0 ]; then rm -rf "$work/clone"; fi
}
trap cleanup EXIT
trap 'echo "stopped" >&2; exit 130' INT TERM

for ((i = 0; i < busy; i++)); do
    taskset -c "$cpus" yes >/dev/null &
    hogs+=($!)
done

if [ "$cold" = 2 ]; then
    cache=(CCACHE_DISABLE=1)
elif [ "$cold" = 1 ]; then
    # Emptied before each run.
    cache=(CCACHE_DIR="$work/ccache")
else
    cache=(CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$work")}")
fi

# In its own session, with SIGINT ignored; each line of the log carries the
# seconds since the run began.
inner='trap "" INT
cd "$1" || exit 1
cpus=$2
shift 2
taskset -c "$cpus" "$@" bash .ci/run 2>&1 |
    while IFS= read -r line; do printf "%5d %s\n" "$SECONDS" "$line"; done
exit "${PIPESTATUS[0]}"'

echo "HEAD $head on CPUs $cpus, shared with $busy busy processes; logs in $work"
for ((run = 1; run <= runs; run++)); do
    rm -rf "$work/clone" "$work/ccache"
    git clone -q "$repo" "$work/clone"
    git -C "$work/clone" checkout -q --detach "$head" 2>/dev/null ||
        { git -C "$work/clone" fetch -q "$repo" HEAD && git -C "$work/clone" checkout -q --detach FETCH_HEAD; }
    log=$work/run$run.log
    start=$SECONDS
    setsid -w bash -c "$inner" busy-ci "$work/clone" "$cpus" \
        env -u PYTHONPATH -u VIRTUAL_ENV CI=true "${cache[@]}" "$@" </dev/null >"$log" 2>&1 &
    ci=$!
    status=0
    wait "$ci" || status=$?
    ci=
    took=$((SECONDS - start))
    # When each phase began and ended, from the lines that make and the tests
    # print: `make test` says when each target of its second step begins, and
    # prints the target's output (its first line, the command) as it ends; the
    # wheels' tests end with the last version's.
    for phase in "setup||cmake --build" "build|cmake --build|test-cpp: began" \
                 "C++ tests|test-cpp: began|&& ctest" \
                 "Python tests|test-python-spread: began|-m \"not serial\" tests/python" \
                 "serial tests|test-python-serial: began|-m serial tests/python" \
                 "wheels|wheel: began|wheel: building for" \
                 "test-install|test-install: began|--target build-install" \
                 "test-wheel|test-wheel-[0-9.]*: began|test-wheel: dist/" \
                 "test-docs|test-docs: began|-m sphinx"; do
        IFS='|' read -r name first last <<<"$phase"
        began=0
        if [ -n "$first" ]; then
            began=$(grep -m1 -e "$first" "$log" | awk '{print $1}') || true
        fi
        ended=$(grep -e "$last" "$log" | if [ "$name" = test-wheel ]; then tail -n 1; else head -n 1; fi |
                awk '{print $1}') || true
        # One target after another (few CPUs), a command is printed as it
        # starts: only the beginning is known.
        if [ -n "$began" ] && [ -n "$ended" ] && [ "$ended" -gt "$began" ]; then
            printf '  %-14s from %5d s to %5d s: %4d s\n' "$name" "$began" "$ended" $((ended - began))
        elif [ -n "$began" ]; then
            printf '  %-14s began at %5d s\n' "$name" "$began"
        fi
    done
    if [ "$status" = 0 ]; then
        printf 'run %d of %d: passed in %dm%02ds\n' "$run" "$runs" $((took / 60)) $((took % 60))
    else
        printf 'run %d of %d: FAILED (exit %d) after %dm%02ds; log %s\n' \
            "$run" "$runs" "$status" $((took / 60)) $((took % 60)) "$log"
        tail -n 40 "$log"
        exit 1
    fi
done
