#N vpatcher 1 1 100 100;
#P newex 5 5 40 196617 + 1;
#P bpatcher 10 10 128 128 0 0 adder 2 1 2 3;
#P outlet 5 50 15;
#P pop;
