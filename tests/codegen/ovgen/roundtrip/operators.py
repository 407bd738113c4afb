# Grouping: every pair of binary operators, nested either way, and the
# forms that bind weaker than an operand: comparisons, boolean
# operations, unary operators, conditional expressions.
a = 9
b = 7
c = 2

print((a + b) + c, a + (b + c), (a + b) - c, a + (b - c), (a + b) * c, a + (b * c), (a + b) // c, a + (b // c), (a + b) % c, a + (b % c), (a + b) ** c, a + (b ** c), (a + b) << c, a + (b << c), (a + b) >> c, a + (b >> c), (a + b) | c, a + (b | c), (a + b) & c, a + (b & c))
print((a - b) + c, a - (b + c), (a - b) - c, a - (b - c), (a - b) * c, a - (b * c), (a - b) // c, a - (b // c), (a - b) % c, a - (b % c), (a - b) ** c, a - (b ** c), (a - b) << c, a - (b << c), (a - b) >> c, a - (b >> c), (a - b) | c, a - (b | c), (a - b) & c, a - (b & c))
print((a * b) + c, a * (b + c), (a * b) - c, a * (b - c), (a * b) * c, a * (b * c), (a * b) // c, a * (b // c), (a * b) % c, a * (b % c), (a * b) ** c, a * (b ** c), (a * b) << c, a * (b << c), (a * b) >> c, a * (b >> c), (a * b) | c, a * (b | c), (a * b) & c, a * (b & c))
print((a // b) + c, a // (b + c), (a // b) - c, a // (b - c), (a // b) * c, a // (b * c), (a // b) // c, a // (b // c), (a // b) % c, a // (b % c), (a // b) ** c, a // (b ** c), (a // b) << c, a // (b << c), (a // b) >> c, a // (b >> c), (a // b) | c, a // (b | c), (a // b) & c, a // (b & c))
print((a % b) + c, a % (b + c), (a % b) - c, a % (b - c), (a % b) * c, a % (b * c), (a % b) // c, a % (b // c), (a % b) % c, a % (b % c), (a % b) ** c, a % (b ** c), (a % b) << c, a % (b << c), (a % b) >> c, a % (b >> c), (a % b) | c, a % (b | c), (a % b) & c, a % (b & c))
print((a ** b) + c, a ** (b + c), (a ** b) - c, a ** (b - c), (a ** b) * c, a ** (b * c), (a ** b) // c, a ** (b // c), (a ** b) % c, a ** (b % c), (a ** b) ** c, a ** (b ** c), (a ** b) << c, a ** (b << c), (a ** b) >> c, a ** (b >> c), (a ** b) | c, a ** (b | c), (a ** b) & c, a ** (b & c))
print((a << b) + c, a << (b + c), (a << b) - c, a << (b - c), (a << b) * c, a << (b * c), (a << b) // c, a << (b // c), (a << b) % c, a << (b % c), (a << b) ** c, a << (b ** c), (a << b) << c, a << (b << c), (a << b) >> c, a << (b >> c), (a << b) | c, a << (b | c), (a << b) & c, a << (b & c))
print((a >> b) + c, a >> (b + c), (a >> b) - c, a >> (b - c), (a >> b) * c, a >> (b * c), (a >> b) // c, a >> (b // c), (a >> b) % c, a >> (b % c), (a >> b) ** c, a >> (b ** c), (a >> b) << c, a >> (b << c), (a >> b) >> c, a >> (b >> c), (a >> b) | c, a >> (b | c), (a >> b) & c, a >> (b & c))
print((a | b) + c, a | (b + c), (a | b) - c, a | (b - c), (a | b) * c, a | (b * c), (a | b) // c, a | (b // c), (a | b) % c, a | (b % c), (a | b) ** c, a | (b ** c), (a | b) << c, a | (b << c), (a | b) >> c, a | (b >> c), (a | b) | c, a | (b | c), (a | b) & c, a | (b & c))
print((a & b) + c, a & (b + c), (a & b) - c, a & (b - c), (a & b) * c, a & (b * c), (a & b) // c, a & (b // c), (a & b) % c, a & (b % c), (a & b) ** c, a & (b ** c), (a & b) << c, a & (b << c), (a & b) >> c, a & (b >> c), (a & b) | c, a & (b | c), (a & b) & c, a & (b & c))
print(int(a << 1 < b), int(a < b << 1), int(a + 1 == b + 3), int(a & b == b))
print(int(a < b < c), int(c < b < a), int(a == 9 != b), int((a < b) == (b < c)))
print(int(a > b and b > c or a < c), int(not a > b), int(not (a > b and b < c)))
print(-a ** 2, (-a) ** 2, -(a + b), ~a + 1, ~(a + 1), - -a, a - -b)
print((a if b > c else c) + 1, a if b < c else c + 1, (a if b else c) if c else b)
print(a * (b if c else 0), (1 if a else 2) ** 2, [x + 1 for x in range(3)][a - 8])
print(int(3 in [a - 6, b]), int(3 not in [a, b]), int(a in range(b + c + 1)))
print(int((a or b) == a), int((a and b) == b), int((0 or c) == c))
s = "ab"
print(s * 2 + "c", (s + "c") * 2, s[0] + s[1] * 3)
