// The front end: command line, run sequence and page-range download.
#ifndef PICDL_FRONTEND_FRONTEND_H
#define PICDL_FRONTEND_FRONTEND_H

#include <cstdint>

constexpr int32_t EndPageDefault = 65535;

struct RunSettings {
    int32_t startIndex;  // 0-based; negative counts back from the page count
    int32_t endBound;    // exclusive index bound; EndPageDefault for the last page
    bool thumbnails;
    uint16_t speedCode;
};

struct SpeedEntry {
    uint32_t bitRate;
    uint16_t speedCode;
};
extern const SpeedEntry SpeedTable[5];

// Decimal conversion of an operand: blanks, one sign, digits, wrapping.
int32_t ConvertNumber(const char* text);

// Reads and checks the command line. Returns 0 with the settings filled,
// or -1 after printing the error; the program then ends with status 1.
int16_t ReadCommandLine(int argc, char** argv, RunSettings* settings);

// Opens the port, sets up the link, downloads, closes; returns 0.
int RunSequence(const RunSettings* settings);

void GetPictureRange(uint16_t port, uint16_t speedCode, int32_t startIndex, int32_t endBound);

#endif
