// pelmora-headless. (Being written.)
int main() {
    return 0;
}
