// Start-up in the order the entry relies on, then the host protocol.
int main() { return 0; }
