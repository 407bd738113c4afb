// A generated orvel program for the front-end benchmarks: one unit of
// typical code (a type with a constructor, a property and an operator;
// functions with loops, conditions, ranges, lambdas, anonymous functions,
// string interpolation, try/catch and using), repeated with fresh names.
#pragma once

#include <string>

namespace orvel_bench {

inline std::string orvel_unit(int i) {
    std::string n = std::to_string(i);
    return "using math, os.path\n"
           "using sqrt, floor in math\n"
           "type Point" + n + " : Base {\n"
           "  func $Point" + n + "(x, y = 0) {\n"
           "    $x = x; $y = y\n"
           "  }\n"
           "  attr $norm { return sqrt($x ^ 2 + $y ^ 2) }\n"
           "  operator + (other) { return Point" + n + "($x + other.x, $y + other.y) }\n"
           "}\n"
           "func compute" + n + "(items, limit: int, ...) {\n"
           "  total = 0\n"
           "  for i in 1 .. #items by 2 {\n"
           "    if items[i] > limit and i % 3 == 0 {\n"
           "      total += items[i] * 2\n"
           "    } elif items[i] < 0 {\n"
           "      continue\n"
           "    } else {\n"
           "      total -= 1\n"
           "    }\n"
           "  }\n"
           "  squares = map(x -> x * x, items)\n"
           "  each(items, func (v) { print(\"value \\(v\\) of " + n + "\") })\n"
           "  try f = open(\"data.txt\") {\n"
           "    data = f.read()\n"
           "  } catch e : IOError {\n"
           "    throw e\n"
           "  } finally {\n"
           "    log(\"done\")\n"
           "  }\n"
           "  while total > 100 { total /= 2 }\n"
           "  print(i) for i in ...\n"
           "  a, b = b, a\n"
           "  return total, squares, {\"k\": [1, 2.5, 0x1F], \"n\": nil}\n"
           "}\n";
}

// Units until the text has at least `min_lines` lines.
inline std::string orvel_program(int min_lines) {
    std::string src;
    int lines = 0;
    for (int i = 0; lines < min_lines; ++i) {
        std::string u = orvel_unit(i);
        for (char c : u) lines += c == '\n';
        src += u;
    }
    return src;
}

}  // namespace orvel_bench
