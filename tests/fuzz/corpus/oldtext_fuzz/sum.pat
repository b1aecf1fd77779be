#N vpatcher 10 10 400 400;
#P newex 20 20 50 196617 int 5;
#P newex 20 60 50 196617 + 10;
#P newex 20 100 70 196617 print sum;
#P connect 2 0 1 0;
#P connect 1 0 0 0;
#P pop;
