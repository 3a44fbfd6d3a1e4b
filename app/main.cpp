#include <cstdio>

int main(int, char**) {
    std::puts("OrbeLune V5 Beta");
    return 0;
}
