# hopscan64 from full/Hoplog.txt block 1 (line 2).
# Restyle as you like, then redraw with: gnuplot hopscan64.gp
set terminal svg size 1040,880 dynamic noenhanced font 'sans,11' background 'white'
set output 'hopscan64.svg'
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
set xrange [4096:150994944]
set xtics ('6 KB' 6144, '24 KB' 24576, '96 KB' 98304, '384 KB' 393216, '' 786432, '1536 KB' 1572864, '12 MB' 12582912, '96 MB' 100663296) rotate by 30 right
set xlabel 'data size'
set ylabel 'MB/s (log scale)'
set logscale y 10
set yrange [100:224157.7]
set ytics ('100' 100, '200' 200, '500' 500, '1,000' 1000, '2,000' 2000, '5,000' 5000, '10,000' 10000, '20,000' 20000, '50,000' 50000, '100,000' 100000, '200,000' 200000)
set mytics default
set key at screen 0.5, screen 0.9659090909090909 center top horizontal
set tmargin 3
set multiplot layout 2,2 title 'hopscan64: AMD EPYC, 2445 MHz, 2026-12-22 18:22:22; block of Hoplog.txt:2'
set title 'Serial RD'
plot 'hopscan64.dat' index 0 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'hopscan64.dat' index 0 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'hopscan64.dat' index 0 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'hopscan64.dat' index 0 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'hopscan64.dat' index 0 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
unset key
set title 'Serial RW'
plot 'hopscan64.dat' index 1 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'hopscan64.dat' index 1 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'hopscan64.dat' index 1 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'hopscan64.dat' index 1 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'hopscan64.dat' index 1 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title 'Random RD'
plot 'hopscan64.dat' index 2 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'hopscan64.dat' index 2 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'hopscan64.dat' index 2 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'hopscan64.dat' index 2 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'hopscan64.dat' index 2 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title 'Random RW'
plot 'hopscan64.dat' index 3 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'hopscan64.dat' index 3 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'hopscan64.dat' index 3 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'hopscan64.dat' index 3 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'hopscan64.dat' index 3 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
unset multiplot
