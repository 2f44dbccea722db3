# strider64 from full/Strider.txt block 1 (line 3).
# Restyle as you like, then redraw with: gnuplot strider64.gp
set terminal svg size 1040,1720 dynamic noenhanced font 'sans,11' background 'white'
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
set xrange [4096:201323520]
set xtics ('6 KB' 6144, '24 KB' 24576, '96 KB' 98304, '384 KB' 393216, '' 786432, '1536 KB' 1572864, '16380 KB' 16773120, '131070 KB' 134215680) rotate by 30 right
set xlabel 'buffer size'
set ylabel 'MB/s (log scale)'
set logscale y 10
set yrange [1000:218268.7]
set ytics ('1,000' 1000, '2,000' 2000, '5,000' 5000, '10,000' 10000, '20,000' 20000, '50,000' 50000, '100,000' 100000, '200,000' 200000)
set mytics default
set key at screen 0.5, screen 0.9825581395348837 center top horizontal
set tmargin 3
set multiplot layout 4,2 title 'strider64: AMD EPYC, 2445 MHz, 2026-12-22 18:35:38; block of Strider.txt:3'
set title 'Inc32wds'
plot 'strider64.dat' index 0 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 0 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 0 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 0 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 0 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
unset key
set title 'Inc16wds'
plot 'strider64.dat' index 1 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 1 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 1 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 1 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 1 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title 'Inc8wds'
plot 'strider64.dat' index 2 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 2 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 2 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 2 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 2 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title 'Inc4wds'
plot 'strider64.dat' index 3 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 3 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 3 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 3 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 3 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title 'Inc2wds'
plot 'strider64.dat' index 4 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 4 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 4 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 4 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 4 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title 'ReadAll'
plot 'strider64.dat' index 5 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 5 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 5 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 5 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 5 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
set title '128bSSE2'
plot 'strider64.dat' index 6 using 1:2 with linespoints pointtype 7 pointsize 0.6 title '1 thread', \
     'strider64.dat' index 6 using 1:3 with linespoints pointtype 7 pointsize 0.6 title '2 threads', \
     'strider64.dat' index 6 using 1:4 with linespoints pointtype 7 pointsize 0.6 title '4 threads', \
     'strider64.dat' index 6 using 1:5 with linespoints pointtype 7 pointsize 0.6 title '6 threads', \
     'strider64.dat' index 6 using 1:6 with linespoints pointtype 7 pointsize 0.6 title '8 threads'
unset multiplot
