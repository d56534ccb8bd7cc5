// usage: k5syncprobe capture SOURCE FBFILE DIR
//        (the picture's rectangle on the screen: RECT=x,y,w,h in the environment)
//        k5syncprobe analyse RECORD_DIR RECORD_LOG CAPTURE_DIR LABEL
//        k5syncprobe virtual DIAG_LOG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sync_probe/probe.h"

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "capture") == 0) {
        Rect rect{160, 152, 960, 720};
        if (const char* r = std::getenv("RECT")) {
            std::sscanf(r, "%d,%d,%d,%d", &rect.x, &rect.y, &rect.w, &rect.h);
        }
        std::vector<int> watched =
            WatchedPixels(Signatures(argv[5], ReadEvents(argv[6], 25175000.0 / 359200.0)));
        return Capture(argv[2], argv[3], rect, watched, argv[4]);
    }
    if (argc == 6 && std::strcmp(argv[1], "analyse") == 0) {
        return Analyse(argv[2], argv[3], argv[4], argv[5]);
    }
    if (argc == 3 && std::strcmp(argv[1], "virtual") == 0) {
        return AnalyseVirtual(argv[2], 25175000.0 / 359200.0);
    }
    std::fprintf(stderr,
                 "usage: k5syncprobe capture SOURCE FBFILE DIR RECORD LOG | analyse RECORD LOG CAPTURE LABEL | "
                 "virtual DIAG_LOG\n");
    return 2;
}
