# Names the program binds that orvel's own builtins or the conversion's
# temporaries use; imports under other names; assertions; loops on 1.
import os.path as osp
from os import path as p, sep
os = 'not the module'
char = 'c'
str_ = 'unused'
__ = 'program temp'
tuple = list
set = 'not a set'
print(osp.basename('/a/b'), p.dirname('/a/b'), os, len(sep))
print('\r' == chr(13), (1, 2), {3}, f'{char}', [x * 2 for x in [1]], __)
try:
    raise ValueError('v')
except:
    a = b = 'chained'
    try:
        raise KeyError('k')
    except:
        pass
    print(a, b, __)
n = 0
while 1:
    n += 1
    if n == 3:
        break
print(n)
messages = []


def note(m):
    messages.append(m)
    return m


assert n == 3, note('never')
try:
    assert n == 4, note('failed')
except AssertionError as e:
    print(repr(e), messages)
try:
    assert False
except AssertionError as e:
    print(repr(e))
total = 0


def add(k):
    global total
    total += k


add(2)
add(3)
print(total)


class Counter:
    def __init__(self):
        self.value = 9.0

    def halve(self):
        self.value /= 2
        self.value //= 1
        return self.value


print(Counter().halve())
