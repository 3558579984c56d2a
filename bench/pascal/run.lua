-- usage: lua5.4 run.lua FILE REPS ; prints the result and the seconds per run
local file, reps = arg[1], tonumber(arg[2])
local chunk = assert(loadfile(file))
local r
local t0 = os.clock()
for _ = 1, reps do r = chunk() end
io.write(r, "\n", (os.clock() - t0) / reps, "\n")
