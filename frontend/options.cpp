// The command line: options -f, -t, -T and -s, their operands and the check
// of the page range. Every error is reported here, before the serial port
// is touched.
#include "frontend/frontend.h"

#include "profiles/profile.h"
#include "camera/console.h"

const SpeedEntry SpeedTable[5] = {
    {9600, 0}, {19200, 1}, {38400, 2}, {57600, 3}, {115200, 4},
};

constexpr uint16_t DefaultSpeedCode = 3;

static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal digits accumulate in 32 unsigned bits, so a long digit string
// wraps around instead of being clamped.
int32_t ConvertNumber(const char* text) {
    while (IsBlank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

static int16_t LookUpSpeed(const char* operand, uint16_t* speedCode) {
    uint32_t bitRate = static_cast<uint32_t>(ConvertNumber(operand));
    for (const SpeedEntry& entry : SpeedTable) {
        if (entry.bitRate == bitRate) {
            *speedCode = entry.speedCode;
            return 0;
        }
    }
    return -1;
}

int16_t ReadCommandLine(int argc, char** argv, RunSettings* settings) {
    settings->startIndex = 0;
    settings->endBound = EndPageDefault;
    settings->thumbnails = false;
    settings->speedCode = DefaultSpeedCode;

    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') break;  // this and every later argument are ignored
        char letter = argument[1];
        if (letter == 'T') {
            settings->thumbnails = true;
            continue;
        }
        if (letter != 'f' && letter != 't' && letter != 's') {
            PrintErr("not supported option %s \n", argument);
            PrintErr(Profile.UsageLine, argv[0]);
            return -1;
        }
        if (i + 1 >= argc) {
            if (letter == 'f') PrintErr("-f option needs operand number \n");
            if (letter == 't') PrintErr("-t option needs operand number \n");
            if (letter == 's') PrintErr("-s option needs operand number \n");
            return -1;
        }
        // The operand is taken whatever its text: it may be a negative number.
        const char* operand = argv[++i];
        if (letter == 'f') {
            int32_t page = ConvertNumber(operand);
            settings->startIndex = page > 0 ? page - 1 : page;
        } else if (letter == 't') {
            settings->endBound = ConvertNumber(operand);
        } else if (LookUpSpeed(operand, &settings->speedCode) != 0) {
            PrintErr("speed %s not support\n", operand);
            return -1;
        }
    }

    // An end bound of 0 or below counts back from the page count, which is
    // not known yet; the page-range download checks it.
    if (settings->startIndex > settings->endBound && settings->endBound > 0) {
        PrintErr("start page %ld must be smaller than end page %ld\n", static_cast<long>(settings->startIndex),
                 static_cast<long>(settings->endBound));
        return -1;
    }
    return 0;
}
