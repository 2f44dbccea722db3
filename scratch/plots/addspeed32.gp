# addspeed32 from tests/fixtures/benchlog/machineA/DUZIdid.txt block 2 (line 66).
# Restyle as you like, then redraw with: gnuplot addspeed32.gp
set terminal svg size 1000,760 dynamic noenhanced font 'sans,11' background 'white'
set output 'addspeed32.svg'
set datafile missing '?'
set grid
set style fill solid 0.6 border -1
set boxwidth 0.8
set key outside top center horizontal
set xlabel 'alone, then each thread of the scenarios (a: 2, b: 4, c: 6, d: 8 threads)'
set multiplot layout 2,1 title 'addspeed32, 2445 MHz, 2026-12-22 18:22:56; block of DUZIdid.txt:66, best of 3 passes'
set title 'Float MFLOPS per thread'
set ylabel 'MFLOPS'
unset logscale y
set yrange [0:80]
set ytics ('0' 0, '10' 10, '20' 20, '30' 30, '40' 40, '50' 50, '60' 60, '70' 70, '80' 80)
set mytics default
plot 'addspeed32.dat' index 2 using 1:3:xtic(2) with boxes linecolor rgb '#909090' title 'separate test', \
     'addspeed32.dat' index 0 using 1:3:xtic(2) with boxes title 'Float rate of each thread', \
     57 with lines dashtype 2 linewidth 2 title 'separate rate 57 MFLOPS'
set title 'Integer MIPS per thread'
set ylabel 'MIPS'
unset logscale y
set yrange [0:12000]
set ytics ('0' 0, '2,000' 2000, '4,000' 4000, '6,000' 6000, '8,000' 8000, '10,000' 10000, '12,000' 12000)
set mytics default
plot 'addspeed32.dat' index 3 using 1:3:xtic(2) with boxes linecolor rgb '#909090' title 'separate test', \
     'addspeed32.dat' index 1 using 1:3:xtic(2) with boxes title 'Integer rate of each thread', \
     7715 with lines dashtype 2 linewidth 2 title 'separate rate 7715 MIPS'
unset multiplot
