/* Plain int arithmetic with no shared state; overflow in either is undefined. */
int helper(int x)
{
	return x + 1;
}

int other(int y)
{
	return y * 3;
}
