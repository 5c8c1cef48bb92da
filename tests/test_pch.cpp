// Anchor of the precompiled test-framework header.
int main() { return 0; }
