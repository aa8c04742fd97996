/* Exits with status 10: helper(1) doubled gives 4, other(2) adds 6. */
static int twice(int x)
{
	return 2 * x;
}

int main(void)
{
	return twice(helper(1)) + other(2);
}
