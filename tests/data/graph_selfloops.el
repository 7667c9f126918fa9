A A
B B
