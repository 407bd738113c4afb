# Numbers and operators whose orvel spelling differs from the host's.
print(1e20, 2.5e-3, 1e-7, 123456789.123, 1e16, 1.5, 0.1 + 0.2)
print(float('inf'), -float('inf'), float('nan'), 1e400)
print(10 ** 30, 123456789012345678901234567890 // 7)
print(7 / 2, 7 // 2, -7 // 2, 7.0 // 2, 7 % 3, -7 % 3, 2 ** -1)
print(6 ^ 3, +5, ~5, -(-5), 1 << 70)


class Matrix:
    def __init__(self, v):
        self.v = v

    def __matmul__(self, other):
        return Matrix(self.v * other.v)

    def __imatmul__(self, other):
        self.v = self.v + other.v
        return self

    def __repr__(self):
        return "Matrix(%r)" % self.v


a = Matrix(2)
b = Matrix(5)
print(a @ b)
a @= b
print(a)
x = 17
x /= 2
print(x)
x //= 2
print(x)
x %= 3
print(x)
y = 6
y ^= 5
print(y)
y **= 3
print(y)
calls = []


def seen(v):
    calls.append(v)
    return v


print(1 < seen(2) < 3, calls)
print(5 < seen(2) < 3, calls)
print(seen(1) in [seen(1)], calls)
print(3 in (i for i in range(5)), 7 not in (i for i in range(5)))
print(0 <= x < 10, x is None, x is not None)
