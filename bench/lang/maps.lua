-- 200,000 string keys: store each in a table, look every key up five times, update every key.
local function make_keys(n)
  local ks, i = {}, 0
  while i < n do ks[i + 1] = "k" .. i; i = i + 1 end
  return ks
end
local function build(ks)
  local m, n, i = {}, #ks, 0
  while i < n do m[ks[i + 1]] = i; i = i + 1 end
  return m
end
local function lookups(m, ks)
  local n, s, pass = #ks, 0, 0
  while pass < 5 do
    local i = 0
    while i < n do s = s + m[ks[i + 1]]; i = i + 1 end
    pass = pass + 1
  end
  return s
end
local function bump(m, ks)
  local n, i = #ks, 0
  while i < n do local k = ks[i + 1]; m[k] = m[k] + 1; i = i + 1 end
  return m
end
local function total(m, ks)
  local n, i, s = #ks, 0, 0
  while i < n do s = s + m[ks[i + 1]]; i = i + 1 end
  return s
end
local ks = make_keys(200000)
local m = build(ks)
local s = lookups(m, ks)
print(s + total(bump(m, ks), ks))
