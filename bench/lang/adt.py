# Pattern matching over data types: areas of 300,000 shapes by match, and a persistent binary
# search tree of 50,000 pseudo-random keys built, summed and measured with match.
class Circle:
    __slots__ = ("r",)
    __match_args__ = ("r",)

    def __init__(self, r):
        self.r = r


class Rect:
    __slots__ = ("w", "h")
    __match_args__ = ("w", "h")

    def __init__(self, w, h):
        self.w, self.h = w, h


class Tri:
    __slots__ = ("b", "h")
    __match_args__ = ("b", "h")

    def __init__(self, b, h):
        self.b, self.h = b, h


def area(s):
    match s:
        case Circle(r):
            return 3 * r * r
        case Rect(w, h):
            return w * h
        case Tri(b, h):
            return (b * h) // 2


def shape(i):
    k = i % 3
    if k == 0:
        return Circle(i % 10)
    if k == 1:
        return Rect(i % 7, i % 5)
    return Tri(i % 11, i % 13)


def total_area(n):
    i, s = 0, 0
    while i < n:
        i, s = i + 1, s + area(shape(i))
    return s


class Leaf:
    __slots__ = ()


class Node:
    __slots__ = ("l", "v", "r")
    __match_args__ = ("l", "v", "r")

    def __init__(self, l, v, r):
        self.l, self.v, self.r = l, v, r


LEAF = Leaf()


def insert(t, x):
    match t:
        case Leaf():
            return Node(LEAF, x, LEAF)
        case Node(l, v, r):
            if x < v:
                return Node(insert(l, x), v, r)
            if x > v:
                return Node(l, v, insert(r, x))
            return t


def tree_sum(t):
    match t:
        case Leaf():
            return 0
        case Node(l, v, r):
            return tree_sum(l) + v + tree_sum(r)


def tree_size(t):
    match t:
        case Leaf():
            return 0
        case Node(l, v, r):
            return tree_size(l) + 1 + tree_size(r)


def build(n):
    i, x, t = 0, 7, LEAF
    while i < n:
        x = (x * 1103515245 + 12345) % 2147483648
        t = insert(t, x % 1000000)
        i += 1
    return t


t = build(50000)
print(total_area(300000) + tree_sum(t) + tree_size(t))
