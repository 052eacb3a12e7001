# A 30,000,000-iteration loop summing its counter (a while loop, as loop/recur is).
def main():
    i, s = 0, 0
    while i < 30000000:
        i, s = i + 1, s + i
    return s


print(main())
