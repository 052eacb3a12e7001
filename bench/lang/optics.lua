-- Queries over nested data: 200 departments of 100 employees each, read along a path, filtered by
-- two queries and rebuilt with updated salaries, ten rounds.
local function employee(d, e) return {id = d * 100 + e, salary = (e * 37 + d) % 1000, active = (d + e) % 2 == 0} end
local function department(d)
  local es = {}
  for e = 0, 99 do es[#es + 1] = employee(d, e) end
  return {name = "d" .. d, employees = es}
end
local data = {}
for d = 0, 199 do data[#data + 1] = department(d) end

local function salaries(data)
  local out = {}
  for _, dep in ipairs(data) do for _, emp in ipairs(dep.employees) do out[#out + 1] = emp.salary end end
  return out
end
local function well_paid(data)
  local out = {}
  for _, dep in ipairs(data) do for _, emp in ipairs(dep.employees) do
    if emp.salary > 500 then out[#out + 1] = emp end
  end end
  return out
end
local function active_ids(data)
  local out = {}
  for _, dep in ipairs(data) do for _, emp in ipairs(dep.employees) do
    if emp.active then out[#out + 1] = emp.id end
  end end
  return out
end
local function copy(t) local c = {} for k, v in pairs(t) do c[k] = v end return c end
local function raise(data)
  local out = {}
  for i, dep in ipairs(data) do
    local es = {}
    for j, emp in ipairs(dep.employees) do local c = copy(emp); c.salary = emp.salary + 1; es[j] = c end
    local nd = copy(dep); nd.employees = es; out[i] = nd
  end
  return out
end
local function sum(t) local s = 0 for _, x in ipairs(t) do s = s + x end return s end
local function round(data)
  local raised = raise(data)
  return sum(salaries(data)) + #well_paid(data) + sum(active_ids(data)) + sum(salaries(raised))
end
local s = 0
for _ = 1, 10 do s = s + round(data) end
print(s)
