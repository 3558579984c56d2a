local s = 0
for i = 1, 3000000 do
  if i % 3 == 0 or i & 1 == 0 then s = (s + i * 7) % 1000003 else s = s - 1 end
end
return tostring(s)
