# A closure made and called on every one of 3,000,000 iterations.
def make_adder(n):
    return lambda x: x + n


def main():
    i, acc = 0, 0
    while i < 3000000:
        i, acc = i + 1, make_adder(i)(acc)
    return acc


print(main())
