A B
A
