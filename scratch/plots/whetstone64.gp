# whetstone64 from tests/fixtures/benchlog/machineA/Whets.txt block 1 (line 1).
# Restyle as you like, then redraw with: gnuplot whetstone64.gp
set terminal svg size 800,560 dynamic noenhanced font 'sans,11' background 'white'
set output 'whetstone64.svg'
set datafile missing '?'
set grid
set title 'whetstone64: AMD EPYC, 2445 MHz, 2026-12-22 17:50:15; block of Whets.txt:1'
set xlabel 'threads'
set ylabel 'MWIPS'
set xrange [0:9]
unset logscale y
set yrange [0:70000]
set ytics ('0' 0, '10,000' 10000, '20,000' 20000, '30,000' 30000, '40,000' 40000, '50,000' 50000, '60,000' 60000, '70,000' 70000)
set mytics default
set xtics 1
set key top left
plot 'whetstone64.dat' using 1:3 with lines dashtype 2 linecolor rgb '#808080' title 'ideal (linear from 1 thread)', \
     'whetstone64.dat' using 1:2 with linespoints pointtype 7 linewidth 2 title 'MWIPS'
