# SPDX-License-Identifier: MIT
#
# gdb script: runs the program given to gdb to its end and prints
# "cpuid N", the number of CPUID instructions it executed in its own file,
# with a breakpoint on each one that objdump finds there.
import re
import subprocess

import gdb

exe = gdb.current_progspace().filename
listing = subprocess.run(["objdump", "-d", exe], capture_output=True, text=True, check=True)
addresses = [int(match[1], 16)
             for match in re.finditer(r"^\s*([0-9a-f]+):.*\tcpuid\b", listing.stdout, re.M)]

gdb.execute("starti", to_string=True)
with open(exe, "rb") as elf:
    position_independent = elf.read(18)[16] == 3  # e_type is ET_DYN
base = 0
if position_independent:
    mappings = gdb.execute("info proc mappings", to_string=True).splitlines()
    base = min(int(line.split()[0], 16) for line in mappings
               if line.split() and line.split()[-1] == exe)

breakpoints = []
for address in addresses:
    point = gdb.Breakpoint("*%#x" % (base + address), internal=True)
    point.silent = True
    breakpoints.append(point)
while gdb.selected_inferior().pid:
    gdb.execute("continue", to_string=True)
print("cpuid", sum(point.hit_count for point in breakpoints))
