# strider64 from tests/fixtures/benchlog/machineA/Strider.txt block 1 (line 3).
# Restyle as you like, then redraw with: gnuplot strider64.gp
set terminal svg size 1040,1680 dynamic noenhanced font 'sans,11' background 'white'
set output 'strider64.svg'
set datafile missing '?'
set grid
set linetype 1 linecolor rgb '#0072b2' linewidth 1.5
set linetype 2 linecolor rgb '#009e73' linewidth 1.5
set linetype 3 linecolor rgb '#d55e00' linewidth 1.5
set linetype 4 linecolor rgb '#cc79a7' linewidth 1.5
set linetype 5 linecolor rgb '#1b1f24' linewidth 1.5
set linetype 6 linecolor rgb '#8c564b' linewidth 1.5
set linetype 7 linecolor rgb '#56b4e9' linewidth 1.5
set logscale x 2
set xrange [4096:36864]
set xtics ('6 KB' 6144, '24 KB' 24576) rotate by 30 right
set xlabel 'buffer size'
set ylabel 'MB/s'
unset logscale y
set yrange [0:120000]
set ytics ('0' 0, '20,000' 20000, '40,000' 40000, '60,000' 60000, '80,000' 80000, '100,000' 100000, '120,000' 120000)
set mytics default
set key outside top center horizontal
set multiplot layout 4,2 title 'strider64: AMD EPYC, 2445 MHz, 2026-12-22 18:22:22; block of Strider.txt:3'
set title 'Inc32wds'
plot 'strider64.dat' index 0 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 0 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
unset key
set title 'Inc16wds'
plot 'strider64.dat' index 1 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 1 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
set title 'Inc8wds'
plot 'strider64.dat' index 2 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 2 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
set title 'Inc4wds'
plot 'strider64.dat' index 3 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 3 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
set title 'Inc2wds'
plot 'strider64.dat' index 4 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 4 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
set title 'ReadAll'
plot 'strider64.dat' index 5 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 5 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
set title '128bSSE2'
plot 'strider64.dat' index 6 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 6 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads'
unset multiplot
