# Comprehensions, dictionaries, f-strings and imports with aliases.
import math as m
import os.path
from os import path as p
from string import ascii_lowercase as letters

squares = [x * x for x in range(8) if x % 2 == 1]
for s in squares:
    print(s)
table = {k: k * 10 for k in range(4)}
for k in range(4):
    print(k, table[k])
residues = {n % 3 for n in range(20)}
print(len(residues))
ages = {"ann": 31, "bob": 27}
ages["cy"] = 40
for name in ["ann", "bob", "cy"]:
    print(f"{name} is {ages[name]} years old")
width = 7
print(f"width={width}, area={width * width}!")
print(f"{m.floor(2.5)} {m.ceil(2.5)} {m.sqrt(16.0)}")
print(p.basename("/tmp/x.txt"), os.path.dirname("/tmp/x.txt"))
print(letters[0:5])
words = "the quick brown fox".split(" ")
lengths = [len(w) for w in words]
print(max(lengths), min(lengths))
print("-".join([w.upper() for w in words if len(w) > 3]))
print(max(len(w) for w in words), ", ".join(str(n) for n in range(3)))
pairs = [(i, j) for i in range(4) if i % 2 == 1 for j in range(i) if j != 1]
print(len(pairs), "".join(str(i) + str(j) + " " for i, j in pairs))
grid = {(r, c): r * c for r in range(3) for c in range(r + 1)}
print(grid[(2, 2)], grid[(2, 1)], len(grid))
print("".join([ch for w in words for ch in w if ch != "o"]))
