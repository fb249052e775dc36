// Process entry of velmora-pack, the pack-archive builder for game authors.
#include "tools/pack/pack_tool.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    return velmora::pack_tool::run(std::vector<std::string>(argv + 1, argv + argc));
}
