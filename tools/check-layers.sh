#!/bin/bash
# Fails when a source file includes a header of a layer above its own.
# The layers, lowest first; each may include only its own folder and those before it.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform core simlink engine windows app)
status=0
for i in "${!layers[@]}"; do
    folder=${layers[$i]}
    above=("${layers[@]:$((i + 1))}")
    [ ${#above[@]} -eq 0 ] && continue
    pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(IFS='|'; echo "${above[*]}"))/"
    [ -d "$folder" ] || { echo "no folder $folder/" >&2; exit 2; }
    rc=0
    hits=$(grep -rnE "$pattern" "$folder" --include='*.h' --include='*.cpp') || rc=$?
    if [ $rc -eq 0 ]; then
        echo "Layer rule broken: $folder/ includes a layer above it:" >&2
        echo "$hits" >&2
        status=1
    elif [ $rc -ne 1 ]; then
        exit $rc
    fi
done
[ $status -eq 0 ] && echo "layers: no include runs upward"
exit $status
