// Compiles the precompiled headers shared by the test programs of one kind;
// the program itself does nothing.
int main() { return 0; }
