#N vpatcher 1 1 100 100;
#N vpatcher 1 1 50 50p;
#P newobj 5 8 40 196P ‹šssage 1 2 4er 10 10 400 400;
#0 196617 N chell