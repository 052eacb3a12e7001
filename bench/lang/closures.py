# A closure made and called on every one of 1,000,000 iterations.
def make_adder(n):
    return lambda x: x + n
acc = 0
i = 0
while i < 1000000:
    acc = make_adder(i)(acc)
    i += 1
print(acc)
