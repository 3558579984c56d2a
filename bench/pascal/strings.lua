local parts = {}
for i = 1, 200000 do parts[#parts + 1] = tostring(i) .. ";" end
local s = table.concat(parts)
local n = 0
for i = 1, #s do if string.byte(s, i) == 59 then n = n + 1 end end
return n .. " " .. #s .. " " .. string.sub(s, 100, 104)
