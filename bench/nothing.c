/* A program that does nothing, linked statically: the floor against which
 * the process rows measure the programs' starts. */
int main(void) { return 0; }
