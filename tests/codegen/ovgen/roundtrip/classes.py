"""Decorators, class and static methods, properties, methods whose first
parameter has another name, super with arguments, documentation strings."""
import functools


def shout(f):
    @functools.wraps(f)
    def wrapper(*args):
        return f(*args).upper()
    return wrapper


class Base:
    """A base."""
    kind = 'base'

    def __init__(self, v):
        self.v = v

    def describe(self):
        return 'base ' + str(self.v)

    @classmethod
    def make(cls, v):
        return cls(v)

    @staticmethod
    def twice(n):
        return 2 * n

    @property
    def double(self):
        return self.v * 2

    @double.setter
    def double(self, value):
        self.v = value // 2

    def other(this, k):
        return this.v + k

    @shout
    def loud(self):
        return 'hey'

    def __repr__(self):
        return 'Base(%r)' % self.v


class Child(Base):
    def describe(self):
        return 'child of ' + super(Child, self).describe() + ' ' + super().describe()


def register(cls):
    cls.registered = True
    return cls


@register
class Tagged(Child):
    pass


b = Base.make(3)
print(b, b.double, Base.twice(4), b.other(1), b.loud())
b.double = 10
print(b.v, Child(1).describe(), Tagged.registered, Tagged(2).kind)
print(__doc__.splitlines()[0], Base.__doc__, Base.describe.__doc__)
print(shout(lambda: 'x')())
