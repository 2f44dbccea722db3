#!/usr/bin/env python3
# tools/fleet-compare on a small compare --csv table: a row per host in
# natural order after the first, the geometric means with their marked
# counts, "-" for a program a host lacks, each marked figure on a line.
import importlib.machinery
import importlib.util
import os
import sys

path = os.path.join(sys.argv[1], "tools", "fleet-compare")
loader = importlib.machinery.SourceFileLoader("fleet_compare", path)
module = importlib.util.module_from_spec(importlib.util.spec_from_loader("fleet_compare", loader))
loader.exec_module(module)

HEAD = ("row,program,build,test,unit,threads,thread,size_bytes,pass,input,name,n,median,min,max,"
        "spread,ratio,p,significant,outlier,blocks,marked,marking_differs").split(",")
TABLE = """input,,,,,,,,,1,/r/node1,,,,,,,,,,,,
input,,,,,,,,,2,/r/node10/,,,,,,,,,,,,
input,,,,,,,,,3,/r/node2,,,,,,,,,,,,
machine,,,brand,,,,,,1,AMD EPYC,,,,,,,,,,,,
machine,,,brand,,,,,,2,Intel Xeon Gold 6338 CPU @ 2.00GHz and more words,,,,,,,,,,,,
figure,strider,64,ReadAll,MB/s,2,0,6144,,2,,5,70000,69000,71000,0.03,0.7000,0.008,true,true,5,0,false
figure,strider,64,ReadAll,MB/s,2,0,6144,,3,,5,99000,98000,99500,0.01,0.9900,0.5,false,false,5,0,false
geomean,strider,64,,,,,,,1,,14,,,,,1.0000,,,0,5,0,false
geomean,strider,64,,,,,,,2,,14,,,,,0.8123,,,1,5,0,false
geomean,strider,64,,,,,,,3,,14,,,,,0.9990,,,0,5,0,false
geomean,whetstone,32,,,,,,,1,,3,,,,,1.0000,,,0,5,0,false
geomean,whetstone,32,,,,,,,3,,3,,,,,1.0200,,,0,5,0,false
"""
rows = [dict(zip(HEAD, line.split(","))) for line in TABLE.strip().splitlines()]
lines = module.render(rows)
failures = 0


def expect(what, ok):
    global failures
    if not ok:
        print("FAILED: %s\n%s" % (what, "\n".join(lines)))
        failures += 1


table = [l.split() for l in lines if l.startswith("  node")]
expect("a row per host, the first first, then node2 before node10",
       [r[0] for r in table[:3]] == ["node1", "node2", "node10"])
row = {r[0]: " ".join(r) for r in table[:3]}
expect("node10's mean and its marked count", "0.812 (1)" in row["node10"] and row["node10"].endswith("-"))
expect("node2's two means", "0.999" in row["node2"] and row["node2"].endswith("1.020"))
expect("the processor cut to its column", "Intel Xeon Gold 6338 CPU" in row["node10"] and "more words" not in row["node10"])
expect("the heading names both programs", any("strider64" in l and "whetstone32" in l for l in lines))
marked = [l for l in lines if "ReadAll" in l]
expect("the marked figure alone on a line of its own",
       len(marked) == 1 and "node10" in marked[0] and "strider64 ReadAll MB/s 2 threads 6144 B: median 70000, 0.700 of node1, p 0.008" in marked[0])
expect("its count", "Figures marked slow: 1" in lines)
expect("no line wider than 120", max(len(l) for l in lines) <= 120)
expect("no hosts: said so", module.render([]) == ["No hosts with results to compare"])
print("fleet-compare: %d failed" % failures)
sys.exit(1 if failures else 0)
