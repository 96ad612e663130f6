// The program the shared precompiled header of the test programs is made with; it does nothing.
int main() { return 0; }
