# Functions with defaults, recursion, loops over ranges and lists, branches.


def greet(name, greeting="Hello", mark="!"):
    return greeting + ", " + name + mark


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def classify(n):
    if n < 0:
        return "negative"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "large"


def total(values, start=0):
    s = start
    for v in values:
        s += v
    return s


def countdown(n):
    steps = []
    while n > 0:
        steps.append(str(n))
        n -= 3
    return " ".join(steps)


def first_over(values, limit):
    for v in values:
        if v <= limit:
            continue
        return v
    return -1


def make_adder(k):
    def add(x):
        return x + k
    return add


print(greet("world"))
print(greet("orvel", "Hi"))
print(greet("you", mark="?"))
for i in range(10):
    print(i, fib(i))
for n in [-5, 0, 7, 42]:
    print(n, classify(n))
print(total([1, 2, 3, 4]), total(range(5), 100))
print(countdown(10))
print(first_over([1, 5, 9, 12], 6), first_over([1, 2], 6))
add3 = make_adder(3)
mul = lambda a, b=2: a * b
print(add3(4), mul(5), mul(2, 3))
count = 0
for i in range(2, 20, 3):
    if i % 2 == 0 and i > 4 or i == 2:
        count += 1
print(count)
word = "orvel"
print(word.upper(), word[1:3], len(word), word[-1])
print(1 if count > 2 else 0, -count, 2 ** 10, 7 % 3)
