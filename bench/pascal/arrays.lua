local items = {}
for i = 0, 99999 do items[i] = { id = i, value = (i % 97) * 1.5, name = "n" } end
local counts = {}
for i = 0, 99 do counts[i] = 0 end
for k = 1, 3 do
  for i = 0, 99999 do
    local c = (items[i].id * k) % 100
    counts[c] = counts[c] + 1
  end
end
local total = 0
for i = 0, 99999 do total = total + items[i].value end
local best = 0
for i = 0, 99 do if counts[i] > counts[best] then best = i end end
return tostring(total) .. " " .. best .. " " .. counts[best]
