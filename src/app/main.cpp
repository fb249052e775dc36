// Process entry of the engine executable.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "velmora: start-up is not built yet\n");
    return 1;
}
