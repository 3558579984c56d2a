# usage: python3 run.py FILE REPS ; prints the result and the seconds per run
import sys, time, runpy
mod = runpy.run_path(sys.argv[1])
reps = int(sys.argv[2])
t0 = time.process_time()
for _ in range(reps):
    r = mod["run"]()
print(r)
print((time.process_time() - t0) / reps)
