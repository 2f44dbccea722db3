# addspeed64 from tests/fixtures/benchlog/machineA/DUZIdid.txt block 1 (line 3).
# Restyle as you like, then redraw with: gnuplot addspeed64.gp
set terminal svg size 1000,760 dynamic noenhanced font 'sans,11' background 'white'
set output 'addspeed64.svg'
set datafile missing '?'
set grid
set style fill solid 0.6 border -1
set boxwidth 0.8
set key outside top center horizontal
set xlabel 'alone, then each thread of the scenarios (a: 2, b: 4, c: 6, d: 8 threads)'
set multiplot layout 2,1 title 'addspeed64: AMD EPYC, 2445 MHz, 2026-12-22 18:22:22; block of DUZIdid.txt:3, best of 3 passes'
set title 'SSE MFLOPS per thread'
set ylabel 'MFLOPS'
unset logscale y
set yrange [0:25000]
set ytics ('0' 0, '5,000' 5000, '10,000' 10000, '15,000' 15000, '20,000' 20000, '25,000' 25000)
set mytics default
plot 'addspeed64.dat' index 2 using 1:3:xtic(2) with boxes linecolor rgb '#909090' title 'separate test', \
     'addspeed64.dat' index 0 using 1:3:xtic(2) with boxes title 'SSE rate of each thread', \
     16603 with lines dashtype 2 linewidth 2 title 'separate rate 16603 MFLOPS'
set title 'Integer MIPS per thread'
set ylabel 'MIPS'
unset logscale y
set yrange [0:20000]
set ytics ('0' 0, '5,000' 5000, '10,000' 10000, '15,000' 15000, '20,000' 20000)
set mytics default
plot 'addspeed64.dat' index 3 using 1:3:xtic(2) with boxes linecolor rgb '#909090' title 'separate test', \
     'addspeed64.dat' index 1 using 1:3:xtic(2) with boxes title 'Integer rate of each thread', \
     13272 with lines dashtype 2 linewidth 2 title 'separate rate 13272 MIPS'
unset multiplot
