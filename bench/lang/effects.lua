-- 1,000,000 yields, each resumed by its driver: 1,000 coroutines of 1,000 yields each.
local yield, resume, status = coroutine.yield, coroutine.resume, coroutine.status
local function produce(n)
  local i, acc = 0, 0
  while i < n do i, acc = i + 1, acc + yield(i) end
  return acc
end
local function region(n)
  local co = coroutine.create(produce)
  local _, v = resume(co, n)
  while status(co) ~= "dead" do _, v = resume(co, v * 2) end
  return v
end
local j, s = 0, 0
while j < 1000 do j, s = j + 1, s + region(1000) end
print(s)
