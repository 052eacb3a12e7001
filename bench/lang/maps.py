# 200,000 string keys: store each in a dict, look every key up five times, update every key.
def make_keys(n):
    ks, i = [], 0
    while i < n:
        ks.append("k" + str(i))
        i += 1
    return ks


def build(ks):
    m, n, i = {}, len(ks), 0
    while i < n:
        m[ks[i]] = i
        i += 1
    return m


def lookups(m, ks):
    n, s, p = len(ks), 0, 0
    while p < 5:
        i = 0
        while i < n:
            s += m[ks[i]]
            i += 1
        p += 1
    return s


def bump(m, ks):
    n, i = len(ks), 0
    while i < n:
        k = ks[i]
        m[k] = m[k] + 1
        i += 1
    return m


def total(m, ks):
    n, i, s = len(ks), 0, 0
    while i < n:
        s += m[ks[i]]
        i += 1
    return s


ks = make_keys(200000)
m = build(ks)
s = lookups(m, ks)
print(s + total(bump(m, ks), ks))
