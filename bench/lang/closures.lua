-- A closure made and called on every one of 3,000,000 iterations.
local function make_adder(n) return function(x) return x + n end end
local i, acc = 0, 0
while i < 3000000 do i, acc = i + 1, make_adder(i)(acc) end
print(acc)
