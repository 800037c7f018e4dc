/* A program that does nothing, linked as the programs are (statically by
 * default): the floor against which the process rows measure their starts. */
int main(void) { return 0; }
