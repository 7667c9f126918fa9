# a comment line

   	
#A B
A B 0.7
A A
x #y
	C	B  
B A
D D
