# The Python equivalent of arith.ov: / on integers is //, % is %.
total = 0
for i in range(0, 1000000):
    total += i // 7 + i % 13
print(total)
