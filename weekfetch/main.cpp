// The updater; its download and extraction come with their own work.
int main() { return 0; }
