#N vpatcher 10 10 400 400;
#N comlet the left one;
#P inlet 30 10 15;
#P inlet 80 10 15;
#P user com 20 40 100 196617 hello;
#P vpicture 40 200 50 50 nothere.png;
#P newex 120 300 50 196617 zubnosuchclass 1 2;
#P pop;
