#!/usr/bin/env bash
# Writes a generated orvel program of at least LINES lines and its Python
# twin, which computes the same and prints the same: one unit of typical code
# (a type with a constructor and a method, a function with a loop, conditions
# and `%`, an arrow function, string interpolation, a list and a mapping),
# repeated with fresh names, and a last line that prints a checksum.
#
# Usage: bench/gen_program.sh LINES OUT.ov OUT.py
#
# Both files run in a fraction of their compile time: the benchmarks that use
# them measure reading, parsing and compiling a large program (or module)
# against the host doing the same for its twin.
set -euo pipefail

if (($# != 3)) || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bench/gen_program.sh LINES OUT.ov OUT.py" >&2
    exit 2
fi
lines=$1 ov=$2 py=$3

awk -v want="$lines" -v ov="$ov" -v py="$py" 'BEGIN {
    n = 0; written = 0
    printf "" > ov; printf "" > py
    while (written < want) {
        u = n
        printf "type Acc%d {\n", u > ov
        printf "  func $Acc%d(start) {\n", u > ov
        printf "    $total = start\n" > ov
        printf "    $seen = []\n" > ov
        printf "  }\n" > ov
        printf "  func $add(v) {\n" > ov
        printf "    $total += v\n" > ov
        printf "    $seen.append(v)\n" > ov
        printf "    return $total\n" > ov
        printf "  }\n" > ov
        printf "}\n" > ov
        printf "func step%d(items, limit) {\n", u > ov
        printf "  total = 0\n" > ov
        printf "  for v in items {\n" > ov
        printf "    if v > limit and v %% 3 == 0 {\n" > ov
        printf "      total += v * 2\n" > ov
        printf "    } elif v < 0 {\n" > ov
        printf "      continue\n" > ov
        printf "    } else {\n" > ov
        printf "      total -= 1\n" > ov
        printf "    }\n" > ov
        printf "  }\n" > ov
        printf "  return total + #items\n" > ov
        printf "}\n" > ov
        printf "scale%d = x -> x * %d + 1\n", u, u % 7 > ov
        printf "acc%d = Acc%d(%d)\n", u, u, u % 11 > ov
        printf "res%d = step%d([1, 2, 3, 4, 5, 6, %d], 2)\n", u, u, u % 50 > ov
        printf "acc%d.add(scale%d(res%d))\n", u, u, u > ov
        printf "info%d = {\"name\": \"unit %d\", \"total\": acc%d.total, \"sum\": \"\\(res%d\\) of %d\"}\n", u, u, u, u, u > ov
        printf "check = (%d ? check : 0) + info%d[\"total\"]\n", u, u > ov
        written += 30

        printf "class Acc%d:\n", u > py
        printf "    def __init__(self, start):\n" > py
        printf "        self.total = start\n" > py
        printf "        self.seen = []\n" > py
        printf "    def add(self, v):\n" > py
        printf "        self.total += v\n" > py
        printf "        self.seen.append(v)\n" > py
        printf "        return self.total\n" > py
        printf "def step%d(items, limit):\n", u > py
        printf "    total = 0\n" > py
        printf "    for v in items:\n" > py
        printf "        if v > limit and v %% 3 == 0:\n" > py
        printf "            total += v * 2\n" > py
        printf "        elif v < 0:\n" > py
        printf "            continue\n" > py
        printf "        else:\n" > py
        printf "            total -= 1\n" > py
        printf "    return total + len(items)\n" > py
        printf "scale%d = lambda x: x * %d + 1\n", u, u % 7 > py
        printf "acc%d = Acc%d(%d)\n", u, u, u % 11 > py
        printf "res%d = step%d([1, 2, 3, 4, 5, 6, %d], 2)\n", u, u, u % 50 > py
        printf "acc%d.add(scale%d(res%d))\n", u, u, u > py
        printf "info%d = {\"name\": \"unit %d\", \"total\": acc%d.total, \"sum\": f\"{res%d} of %d\"}\n", u, u, u, u, u > py
        printf "check = (check if %d else 0) + info%d[\"total\"]\n", u, u > py
        n++
    }
    printf "println(\"checksum\", check)\n" > ov
    printf "print(\"checksum\", check)\n" > py
}'
