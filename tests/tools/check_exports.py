#!/usr/bin/env python3
"""Checks that a library exports exactly the functions of the declaration list."""
import re
import subprocess
import sys

library, declarations = sys.argv[1], sys.argv[2]
declared = set(re.findall(r"^OC_(?:METHOD|FREE)\(\s*[^,]+,\s*(\w+)", open(declarations).read(), re.M))
out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
exported = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}

missing, extra = sorted(declared - exported), sorted(exported - declared)
if missing:
    print("not exported:", " ".join(missing))
if extra:
    print("exported but not declared:", " ".join(extra))
print(f"{len(exported)} exported, {len(declared)} declared")
sys.exit(1 if missing or extra else 0)
