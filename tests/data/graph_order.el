B A
A C
