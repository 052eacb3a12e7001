-- Sorting: 200,000 pseudo-random integers in natural order, and 100,000 records by a field.
local function lcg(n, seed)
  local v, x = {}, seed
  for i = 1, n do x = (x * 1103515245 + 12345) % 2147483648; v[i] = x end
  return v
end
local function checksum(v)
  local s = 0
  for i = 1, #v do s = s + v[i] * ((i - 1) % 1000) end
  return s
end
local function records(xs)
  local r = {}
  for i, x in ipairs(xs) do r[i] = {id = x, score = x % 100000} end
  return r
end
local xs = lcg(200000, 42)
table.sort(xs)
local recs = records(lcg(100000, 7))
table.sort(recs, function(a, b) return a.score < b.score end)
local scores = {}
for i, r in ipairs(recs) do scores[i] = r.score end
print(checksum(xs) + checksum(scores))
