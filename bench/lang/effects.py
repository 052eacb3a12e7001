# 1,000,000 yields, each answered by send: 1,000 generators of 1,000 yields each.
def produce(n):
    i, acc = 0, 0
    while i < n:
        acc += yield i
        i += 1
    return acc


def region(n):
    g = produce(n)
    try:
        v = next(g)
        while True:
            v = g.send(v * 2)
    except StopIteration as stop:
        return stop.value


def main():
    j, s = 0, 0
    while j < 1000:
        j, s = j + 1, s + region(1000)
    return s


print(main())
