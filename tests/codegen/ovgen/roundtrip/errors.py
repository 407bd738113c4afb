# try/except/finally, raising, and with-statements.


class Resource:
    def __init__(self, name):
        self.name = name

    def __enter__(self):
        print("open", self.name)
        return self

    def __exit__(self, kind, value, trace):
        print("close", self.name)


def parse(text):
    try:
        return int(text)
    except ValueError as e:
        print("not a number:", text)
        return -1
    finally:
        print("parsed", text)


def check(n):
    if n > 3:
        raise KeyError("too big")
    return n


print(parse("12"), parse("x"))
for n in [1, 5]:
    try:
        print("checked", check(n))
    except KeyError:
        print("caught")
try:
    try:
        raise ValueError("inner")
    finally:
        print("inner finally")
except ValueError as err:
    print("outer", str(err))
with Resource("a") as a:
    print("using", a.name)
with Resource("b") as b, Resource("c") as c:
    print("using", b.name, c.name)
