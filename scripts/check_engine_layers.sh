#!/bin/sh
# Fails when a source file of a lower engine layer includes a header of a higher one, when
# an engine folder belongs to no layer, or when a file of the Tools service (tools/) includes
# an engine header: the two services share only what lies below both of them.
# Usage: check_engine_layers.sh [SOURCE_ROOT]
# The layers, lowest first; a file may include headers of its own layer and those below.
layers="framework components storage status server web service"

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
[ -d engine ] || { echo "no engine folder under $root" >&2; exit 2; }

find engine -type f \( -name '*.h' -o -name '*.cpp' \) | sort |
  xargs awk -v layers="$layers" '
    BEGIN { n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i; bad = 0 }
    FNR == 1 {
      split(FILENAME, parts, "/"); own = parts[2]
      if (!(own in rank)) { print FILENAME ": engine/" own " is no engine layer (layers: " layers ")"; bad = 1 }
    }
    /^[ \t]*#[ \t]*include[ \t]*["<]engine\// && (own in rank) {
      match($0, /["<]engine\/[^">]*/); header = substr($0, RSTART + 1, RLENGTH - 1)
      split(header, hp, "/")
      if (!(hp[2] in rank) || rank[hp[2]] > rank[own]) {
        print FILENAME ":" FNR ": the " own " layer includes " header " of a higher layer"; bad = 1
      }
    }
    END {
      if (!bad) print "engine layers: every include points down or sideways"
      exit bad
    }' || status=1

if [ -d tools ]; then
  find tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort |
    xargs -r awk '
      BEGIN { bad = 0 }
      /^[ \t]*#[ \t]*include[ \t]*["<]engine\// {
        match($0, /["<]engine\/[^">]*/)
        print FILENAME ":" FNR ": the Tools service includes the engine header " substr($0, RSTART + 1, RLENGTH - 1)
        bad = 1
      }
      END {
        if (!bad) print "tools: no include of an engine header"
        exit bad
      }' || status=1
fi
exit ${status:-0}
