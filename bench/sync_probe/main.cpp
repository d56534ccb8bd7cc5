// usage: k5syncprobe capture SOURCE FBFILE DIR
//        k5syncprobe analyse RECORD_DIR CAPTURE_DIR LABEL
//        k5syncprobe virtual DIAG_LOG
#include <cstdio>
#include <cstring>
#include <string>

#include "sync_probe/probe.h"

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "capture") == 0) return Capture(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "analyse") == 0) return Analyse(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "virtual") == 0) {
        return AnalyseVirtual(argv[2], 25175000.0 / 359200.0);
    }
    std::fprintf(stderr,
                 "usage: k5syncprobe capture SOURCE FBFILE DIR | analyse RECORD CAPTURE LABEL | "
                 "virtual DIAG_LOG\n");
    return 2;
}
