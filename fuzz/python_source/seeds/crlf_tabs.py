def f(a,
      b):
	if a:
		return b
	else:
		return -a
