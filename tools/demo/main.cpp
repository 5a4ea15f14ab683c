// Writes the demo world: tarv2-demo-world --world DIR [--exe-dir DIR] [--extra-delay MS]
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "DemoWorld.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");  // draws pictures, shows nothing
    QGuiApplication app(argc, argv);
    std::string worldDir, exeDir;
    int extraDelay = 60;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--world") && hasValue)
            worldDir = argv[++i];
        else if (!std::strcmp(argv[i], "--exe-dir") && hasValue)
            exeDir = argv[++i];
        else if (!std::strcmp(argv[i], "--extra-delay") && hasValue)
            extraDelay = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s --world DIR [--exe-dir DIR] [--extra-delay MS]\n", argv[0]);
            return 2;
        }
    }
    if (worldDir.empty()) {
        std::fprintf(stderr, "usage: %s --world DIR [--exe-dir DIR] [--extra-delay MS]\n", argv[0]);
        return 2;
    }
    const DemoWorld world = MakeDemoWorld();
    const std::string error = WriteDemoWorld(world, worldDir, exeDir, extraDelay);
    if (!error.empty()) {
        std::fprintf(stderr, "tarv2-demo-world: %s\n", error.c_str());
        return 1;
    }
    std::printf("demo world: %zu flights of %zu airlines at %s in %s\n", world.Flights.size(), world.Airlines.size(),
                world.Home.c_str(), worldDir.c_str());
    return 0;
}
