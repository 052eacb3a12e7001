# A sequence pipeline over 1,000,000 integers: filter, map, reduce, each calling a function per element.
import functools
import operator


def odd(x):
    return x % 2 == 1


def inc(x):
    return x + 1


print(functools.reduce(operator.add, list(map(inc, list(filter(odd, list(range(1000000))))))))
