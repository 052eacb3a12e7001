-- A closure made and called on every one of 1,000,000 iterations.
local function make_adder(n) return function(x) return x + n end end
local acc = 0
for i = 0, 1000000 - 1 do acc = make_adder(i)(acc) end
print(acc)
