# print is the host's; chained assignment, bare raise, calls of
# parenthesised expressions, names that orvel reads otherwise, builtins
# that orvel lacks or means otherwise.
print(None, True, False, [1, 'a', None], {'k': None}, (1, 'b'))
print(1, 2, 3, sep='-', end='|\n')
print('no newline', end='')
print()
a = b = c = [1]
a.append(2)
print(a, b, c, a is c)


def fails():
    raise KeyError('inner')


try:
    try:
        fails()
    except KeyError:
        print('handling')
        raise
except KeyError as e:
    print('rethrown', repr(e))
try:
    try:
        fails()
    except KeyError as err:
        raise
except Exception as e:
    print('again', type(e).__name__)
print((1).bit_length(), (2 + 3).__add__(1), (lambda: 'called')())
print((a + b)[1], ('x' 'y').upper())
elsewhere = 'e'
func = 'f'
type_name = type(1).__name__
module = 'm'
catchAll = 'c'
finally_done = 'd'
print(elsewhere, func, type_name, module, catchAll, finally_done)


def uses(type, attr):
    return type + attr


print(uses('t', 'a'))
print(tuple([1, 2]), tuple('ab'), sorted([3, 1, 2]), isinstance(1, int))
print(len(locals()) > 0, pow(2, 10), pow(2, 10, 1000), round(2.675, 2))
print(list(reversed([1, 2])), divmod(7, 2), abs(-3), sum([1, 2]), min(3, 1))
print(chr(65), ord('A'), str(1) + 'x', repr('q'), hex(255), bool([]))
x = [3, 1, 2]
del x[0]
print(x)
d = {'a': 1}
del d['a']
print(d)


class Box:
    pass


box = Box()
box.item = 5
box.type = 'boxed'
print(box.item, box.type, getattr(box, 'type'))
del box.item
print(hasattr(box, 'item'))
