#!/usr/bin/env bash
# Checks that the sanitized tree's unity build holds whatever its batches
# become: every source of a target is #included into one translation unit,
# which clang++ only parses (-fsyntax-only). A file-local name (static or
# anonymous-namespace function, constant, class, using, macro) defined alike
# in two files of the target shows up as a redefinition, however the batches
# of 16 happen to fall after the next file is added.
#
#   scripts/unity-check.sh [-j N] [build-dir] [target...]
#
# build-dir is a configured sanitized tree (default build/test); targets are
# keldarine_engine, kl_test_support and test_<folder> (default: all of them).
# The sources of each target are those of its Unity batch files plus those it
# compiles on their own (compile_commands.json), its flags those of one of its
# batches. The precompiled header is included as text, so the check needs no
# compiled PCH and never trips over a stale one. Exit status 1 when any target
# fails; its errors are printed and kept in <build-dir>/unity-check/<target>.log.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

jobs=3
case "${1:-}" in
  -j) jobs="$2"; shift 2 ;;
  -j[0-9]*) jobs="${1#-j}"; shift ;;
esac
build="${1:-$here/../build/test}"
[ $# -gt 0 ] && shift
build="$(cd "$build" && pwd)"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "unity-check: $build is not a configured build tree (no compile_commands.json)" >&2
  exit 2
fi

# The targets to check: the engine and every test program, unless named.
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(cd "$build" && ninja -t targets all |
    sed -n 's/^\(keldarine_engine\|kl_test_support\|test_[A-Za-z0-9_]*\)_autogen: .*/\1/p' | sort -u)
fi
# Automatic moc writes the .moc files some sources include; running it also
# re-globs the sources, so that files added since configuring are checked too.
autogen=()
for target in "${targets[@]}"; do
  autogen+=("${target}_autogen")
done
cmake --build "$build" --target "${autogen[@]}" >/dev/null

out="$build/unity-check"
mkdir -p "$out"

# Writes <out>/<target>.cxx (the #includes) and <out>/<target>.flags (one
# argument a line); fails when the target has no unity batch to take flags from.
python3 - "$build" "$out" "${targets[@]}" <<'EOF'
import json, os, re, shlex, sys
build, out, targets = sys.argv[1], sys.argv[2], sys.argv[3:]
commands = json.load(open(os.path.join(build, "compile_commands.json")))
status = 0
for target in targets:
    marker = "/CMakeFiles/%s.dir/" % target
    # The batches in their order (unity_2 before unity_10), then the files
    # compiled on their own: one translation unit in the order of the list.
    def order(entry):
        match = re.search(r"/Unity/unity_(\d+)_", entry["file"])
        return (0, int(match.group(1))) if match else (1, 0)
    sources, flags = [], None
    for entry in sorted(commands, key=order):
        args = entry.get("arguments") or shlex.split(entry["command"])
        output = args[args.index("-o") + 1] if "-o" in args else ""
        if marker not in "/" + output:
            continue
        source = entry["file"]
        if "/Unity/unity_" in source:
            for line in open(source):
                match = re.match(r'#include "(.*)"', line)
                if match:
                    sources.append(match.group(1))
            if flags is None:
                flags = []
                skip = 0
                for i, arg in enumerate(args[1:], 1):
                    if skip:
                        skip -= 1
                    elif arg in ("-o", "-c"):
                        skip = 1
                    elif arg == "-Xclang" and args[i + 1] == "-include-pch":
                        skip = 3
                    elif arg != source:
                        flags.append(arg)
                flags.insert(0, args[0])
        elif ("_autogen/" not in source and "/cmake_pch" not in source
              and source.endswith((".cpp", ".cxx", ".cc"))):
            sources.append(source)
    if flags is None:
        print("unity-check: %s has no unity batch in compile_commands.json" % target, file=sys.stderr)
        status = 1
        continue
    with open(os.path.join(out, target + ".cxx"), "w") as f:
        f.write("// Every source of %s in one translation unit.\n" % target)
        for source in sorted(set(sources), key=sources.index):
            f.write('#include "%s"\n' % source)
    with open(os.path.join(out, target + ".flags"), "w") as f:
        f.write("\n".join(flags) + "\n")
sys.exit(status)
EOF

check() {
  local target="$1"
  local flags=()
  mapfile -t flags < "$out/$target.flags"
  if (cd "$build" && "${flags[@]}" -fsyntax-only -ferror-limit=0 "$out/$target.cxx") > "$out/$target.log" 2>&1; then
    echo "unity-check: $target ok"
  else
    echo "unity-check: $target FAILED ($(grep -c ' error: ' "$out/$target.log") errors, $out/$target.log)"
    cat "$out/$target.log"
    return 1
  fi
}
export -f check
export out build
if ! printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'check "$1"' _ {}; then
  exit 1
fi
