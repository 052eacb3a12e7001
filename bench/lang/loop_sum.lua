-- A 30,000,000-iteration loop summing its counter (a while loop, as loop/recur is).
local i, s = 0, 0
while i < 30000000 do i, s = i + 1, s + i end
print(s)
