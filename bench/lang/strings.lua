-- String building: 200,000 formatted pieces joined into one text, split again and scanned.
local function pieces(n)
  local acc = {}
  for i = 0, n - 1 do acc[#acc + 1] = "item-" .. i .. ":" .. (i * i) end
  return acc
end
local function split(text, sep)
  local parts, from = {}, 1
  while true do
    local at = string.find(text, sep, from, true)
    if not at then parts[#parts + 1] = string.sub(text, from); return parts end
    parts[#parts + 1] = string.sub(text, from, at - 1)
    from = at + #sep
  end
end
local text = table.concat(pieces(200000), ",")
local parts = split(text, ",")
local ones = 0
for _, p in ipairs(parts) do if string.sub(p, -1) == "1" then ones = ones + 1 end end
print(#text + #parts + ones)
