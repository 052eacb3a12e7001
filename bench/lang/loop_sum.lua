-- A 10,000,000-iteration loop summing its counter.
local s = 0
for i = 0, 10000000 - 1 do s = s + i end
print(s)
