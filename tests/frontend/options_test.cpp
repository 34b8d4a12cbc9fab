// Operand conversion and the run settings that a valid command line yields.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "frontend/frontend.h"

namespace {

// Two tests walk tables of inputs with their expected results. One converts single texts to 32-bit
// numbers. The other builds an argument vector for each row, has ReadCommandLine fill a
// RunSettings and compares the four fields with the row. Read puts the program name in front of
// the arguments, and Show renders them for the failure message.
struct Conversion {
    const char* text;
    int32_t value;
};

TEST(ConvertNumber, BlanksSignDigitsAndWrapAround) {
    // Digits are read up to the first character that is not one, after at most one sign, and the
    // value wraps modulo 2^32: 4294967301 - 4294967296 gives 5, and 2147483648 turns into
    // INT32_MIN.
    const Conversion cases[] = {
        {"0", 0},
        {"123", 123},
        {"  42", 42},
        {" \t\n\v\f\r7", 7},
        {"+5", 5},
        {"-2", -2},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"7pages", 7},
        {"12 34", 12},
        {"--5", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967301", 5},
        {"-4294967297", -1},
        {"99999999999", 1215752191},  // 11 digits: 99999999999 mod 2^32
        {"000000000000000000009", 9},
    };
    for (const Conversion& c : cases) EXPECT_EQ(ConvertNumber(c.text), c.value) << '"' << c.text << '"';
}

// The program name is left out of args. startIndex counts from 0 and endBound keeps the number as
// typed, so "-f 3 -t 3" gives 2 and 3, which is page 3 alone. Zero and negative starts are not
// shifted: "-f -2" stays -2.
struct Line {
    std::vector<std::string> args;
    int32_t startIndex;
    int32_t endBound;
    bool thumbnails;
    uint16_t speedCode;
};

int16_t Read(const std::vector<std::string>& args, RunSettings* settings) {
    std::vector<std::string> owned = {PICDL_PROGRAM};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of owned, so owned must not grow from here on: a
    // reallocation would leave them dangling.
    for (std::string& s : owned) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The count includes the program name but not the closing null pointer.
    return ReadCommandLine(static_cast<int>(owned.size()), argv.data(), settings);
}

std::string Show(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " '" + a + "'";
    return text;
}

TEST(ReadCommandLine, ValidLinesGiveTheRunSettings) {
    const Line lines[] = {
        {{}, 0, EndPageDefault, false, 3},
        {{"-f", "1"}, 0, EndPageDefault, false, 3},
        {{"-f", "0"}, 0, EndPageDefault, false, 3},
        {{"-f", "3"}, 2, EndPageDefault, false, 3},
        {{"-f", "-2"}, -2, EndPageDefault, false, 3},
        {{"-t", "3"}, 0, 3, false, 3},
        {{"-f", "3", "-t", "3"}, 2, 3, false, 3},
        {{"-f", "4", "-t", "3"}, 3, 3, false, 3},
        {{"-f", "9", "-t", "0"}, 8, 0, false, 3},
        {{"-f", "9", "-t", "-1"}, 8, -1, false, 3},
        {{"-T"}, 0, EndPageDefault, true, 3},
        {{"-Tq"}, 0, EndPageDefault, true, 3},
        {{"-T", "-f", "2"}, 1, EndPageDefault, true, 3},
        {{"-s", "9600"}, 0, EndPageDefault, false, 0},
        {{"-s", "19200"}, 0, EndPageDefault, false, 1},
        {{"-s", "38400"}, 0, EndPageDefault, false, 2},
        {{"-s", "57600"}, 0, EndPageDefault, false, 3},
        {{"-s", "115200"}, 0, EndPageDefault, false, 4},
        {{"-s", "4294976896"}, 0, EndPageDefault, false, 0},  // wraps to 9600
        {{"-s", " +19200"}, 0, EndPageDefault, false, 1},
        // The option letter is the second character; the rest is ignored.
        {{"-fx", "3", "-tt", "8", "-sfast", "38400"}, 2, 8, false, 2},
        // The last value wins.
        {{"-f", "2", "-f", "5", "-t", "9", "-t", "6", "-s", "9600", "-s", "115200"}, 4, 6, false, 4},
        // An operand is taken whatever its text.
        {{"-f", "-x"}, 0, EndPageDefault, false, 3},
        {{"-t", "-f"}, 0, 0, false, 3},
        {{"-f", "-T", "-t", "-s"}, 0, 0, false, 3},
        // The first argument without a leading minus ends the loop.
        {{"5", "-x"}, 0, EndPageDefault, false, 3},
        {{"-f", "3", "junk", "-x", "-t"}, 2, EndPageDefault, false, 3},
        // Conversion of page operands.
        {{"-f", "abc"}, 0, EndPageDefault, false, 3},
        {{"-t", "7pages"}, 0, 7, false, 3},
        {{"-f", "+5"}, 4, EndPageDefault, false, 3},
        {{"-f", "  6"}, 5, EndPageDefault, false, 3},
        {{"-f", "4294967301"}, 4, EndPageDefault, false, 3},
    };
    for (const Line& line : lines) {
        // No row expects -99 as startIndex or 99 as speedCode, so a field left unset fails.
        // thumbnails starts false, so a missed write there shows in the -T rows.
        RunSettings settings = {-99, -99, false, 99};
        ASSERT_EQ(Read(line.args, &settings), 0) << Show(line.args);
        EXPECT_EQ(settings.startIndex, line.startIndex) << Show(line.args);
        EXPECT_EQ(settings.endBound, line.endBound) << Show(line.args);
        EXPECT_EQ(settings.thumbnails, line.thumbnails) << Show(line.args);
        EXPECT_EQ(settings.speedCode, line.speedCode) << Show(line.args);
    }
}

}  // namespace
