-- Dispatch on data types: areas of 300,000 shapes by their tag, and a persistent binary search
-- tree of 50,000 pseudo-random keys built, summed and measured by tag.
local function circle(r) return {tag = "circle", r = r} end
local function rect(w, h) return {tag = "rect", w = w, h = h} end
local function tri(b, h) return {tag = "tri", b = b, h = h} end
local function area(s)
  if s.tag == "circle" then return 3 * s.r * s.r
  elseif s.tag == "rect" then return s.w * s.h
  else return (s.b * s.h) // 2 end
end
local function shape(i)
  local k = i % 3
  if k == 0 then return circle(i % 10) elseif k == 1 then return rect(i % 7, i % 5) else return tri(i % 11, i % 13) end
end
local function total_area(n)
  local i, s = 0, 0
  while i < n do i, s = i + 1, s + area(shape(i)) end
  return s
end

local leaf = {tag = "leaf"}
local function node(l, v, r) return {tag = "node", l = l, v = v, r = r} end
local function insert(t, x)
  if t.tag == "leaf" then return node(leaf, x, leaf) end
  if x < t.v then return node(insert(t.l, x), t.v, t.r)
  elseif x > t.v then return node(t.l, t.v, insert(t.r, x))
  else return t end
end
local function tree_sum(t) if t.tag == "leaf" then return 0 end return tree_sum(t.l) + t.v + tree_sum(t.r) end
local function tree_size(t) if t.tag == "leaf" then return 0 end return tree_size(t.l) + 1 + tree_size(t.r) end
local function build(n)
  local i, x, t = 0, 7, leaf
  while i < n do
    x = (x * 1103515245 + 12345) % 2147483648
    t = insert(t, x % 1000000)
    i = i + 1
  end
  return t
end
local t = build(50000)
print(total_area(300000) + tree_sum(t) + tree_size(t))
