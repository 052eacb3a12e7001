-- A sequence pipeline over 1,000,000 integers: filter, map, reduce, each calling a function per element.
local function range(n) local t = {} for i = 1, n do t[i] = i - 1 end return t end
local function filter(f, t) local r = {} for _, x in ipairs(t) do if f(x) then r[#r + 1] = x end end return r end
local function map(f, t) local r = {} for i, x in ipairs(t) do r[i] = f(x) end return r end
local function reduce(f, t) local acc = t[1] for i = 2, #t do acc = f(acc, t[i]) end return acc end
local function odd(x) return x % 2 == 1 end
local function inc(x) return x + 1 end
local function add(a, b) return a + b end
print(reduce(add, map(inc, filter(odd, range(1000000)))))
