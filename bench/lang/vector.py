# Append 1,000,000 integers to a list, then sum it by index.
def build(n):
    v, i = [], 0
    while i < n:
        v.append(i)
        i += 1
    return v


def total(v):
    n, i, s = len(v), 0, 0
    while i < n:
        i, s = i + 1, s + v[i]
    return s


print(total(build(1000000)))
