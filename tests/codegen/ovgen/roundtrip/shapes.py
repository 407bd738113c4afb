# Types with constructors, methods, class attributes, properties and
# setters, inheritance with super.


class Shape:
    kind = "shape"

    def __init__(self, name):
        self.name = name

    def area(self):
        return 0

    def describe(self):
        return self.name + " of area " + str(self.area())


class Rect(Shape):
    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    @property
    def width(self):
        return self.w

    @width.setter
    def width(self, value):
        self.w = value


class Square(Rect):
    def __init__(self, side):
        super().__init__(side, side)
        self.name = "square"

    def describe(self):
        return "a " + super().describe()


class Counter:
    def __init__(self, start=0, step=1):
        self.value = start
        self.step = step

    def tick(self, times=1):
        for i in range(times):
            self.value += self.step
        return self.value


r = Rect(2, 3)
print(r.describe())
r.width = 10
print(r.width, r.area())
s = Square(4)
print(s.describe(), s.kind, Shape.kind)
c = Counter(step=5)
c.tick()
print(c.tick(3))
shapes = [Rect(1, 2), Square(3), Rect(4, 5)]
areas = 0
for shape in shapes:
    areas += shape.area()
print(areas)
