// The run: open the port, set up the link, download, close.
#include <cstdint>

#include "camera/camera.h"
#include "serial/serial.h"
#include "frontend/frontend.h"

// Every camera-link call and the close use the one port, index 0.
constexpr uint16_t CameraPort = 0;

int RunSequence(const RunSettings* settings) {
    // SerialOpen has said why when it fails; the port is not open then.
    if (SerialOpen(1) != 0) dos_exit(1);
    InitCamedia(CameraPort, settings->speedCode);
    if (settings->thumbnails) {
        GetAllThumbnails(CameraPort, settings->speedCode);
    } else {
        GetPictureRange(CameraPort, settings->speedCode, settings->startIndex, settings->endBound);
    }
    SerialClose(CameraPort);
    return 0;
}
