# Generator expressions stay lazy, comprehensions see what the host's see,
# starred calls and displays, nested loop targets.
calls = []


def check(v):
    calls.append(v)
    return v > 2


print(any(check(v) for v in range(10)), calls)
gen = (x * x for x in range(4))
print(next(gen), list(gen))
xs = [1, 2, 3]
print([x for x in xs if x > 1], {x % 2 for x in xs}, {x: x * x for x in xs})
scale = lambda k: [x * k for x in xs]
print(scale(10))
x = [5, 6]
print([x for x in x])


class Table:
    rows = [1, 2, 3]
    squares = [r * r for r in rows]


print(Table.squares)
pairs = [(1, (2, 3)), (4, (5, 6))]
for a, (b, c) in pairs:
    print(a, b, c)
(p, q), r = (7, 8), 9
print(p, q, r)


def collect(*items):
    return items


args = [1, 2]
print(collect(*args), collect(0, *args, 3), collect(*args, *args))
print([*args, 9], (*args, 9), {*args})
print(max(*args, key=lambda v: -v))


def passes(*rest):
    return collect(*rest)


print(passes(4, 5))
print([[y * 2 for y in row] for row in [[1], [2, 3]]])
order = []
print({order.append('k') or k: order.append('v') or -k for k in range(2)}, order)
