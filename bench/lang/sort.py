# Sorting: 200,000 pseudo-random integers in natural order, and 100,000 records by a field.
def lcg(n, seed):
    v, x = [], seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        v.append(x)
    return v


def checksum(v):
    s = 0
    for i, x in enumerate(v):
        s += x * (i % 1000)
    return s


def records(xs):
    return [{"id": x, "score": x % 100000} for x in xs]


print(checksum(sorted(lcg(200000, 42)))
      + checksum([r["score"] for r in sorted(records(lcg(100000, 7)), key=lambda r: r["score"])]))
