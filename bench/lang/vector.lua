-- Append 1,000,000 integers to an array, then sum it by index.
local function build(n)
  local v, i = {}, 0
  while i < n do v[#v + 1] = i; i = i + 1 end
  return v
end
local function total(v)
  local n, i, s = #v, 0, 0
  while i < n do i, s = i + 1, s + v[i + 1] end
  return s
end
print(total(build(1000000)))
