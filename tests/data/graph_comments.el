# nothing but comments

#x y
