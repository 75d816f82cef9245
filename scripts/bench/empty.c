/* The floor of a process in the benchmark: a program that does nothing, built as the method is
 * (static, position-independent, on Linux; static for Windows), so that a figure can be read as
 * the process itself and what the program does in it. */
int main(void) { return 0; }
