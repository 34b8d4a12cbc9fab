// The DOS runtime's pieces that do not touch the machine, built for the
// host: the formatter against the host's snprintf, the command-tail split,
// the 64-bit division helpers and the heap's allocator.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dos/command_tail.h"
#include "dos/format.h"
#include "dos/heap.h"

extern "C" {
uint64_t __udivdi3(uint64_t, uint64_t);
uint64_t __umoddi3(uint64_t, uint64_t);
int64_t __divdi3(int64_t, int64_t);
int64_t __moddi3(int64_t, int64_t);
}

namespace {

std::string Format(size_t size, const char* format, ...) {
    std::vector<char> out(size + 1, '@');
    va_list args;
    va_start(args, format);
    int length = dosrt::FormatV(out.data(), size, format, args);
    va_end(args);
    EXPECT_EQ(out[size], '@') << "wrote past the buffer";
    return std::to_string(length) + ":" + std::string(out.data(), size == 0 ? 0 : std::strlen(out.data()));
}

std::string Host(size_t size, const char* format, ...) {
    std::vector<char> out(size + 1, '@');
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(out.data(), size, format, args);
    va_end(args);
    return std::to_string(length) + ":" + std::string(out.data(), size == 0 ? 0 : std::strlen(out.data()));
}

#define SAME_AS_HOST(size, ...) EXPECT_EQ(Format(size, __VA_ARGS__), Host(size, __VA_ARGS__)) << #__VA_ARGS__

// long is 32-bit on DOS and 64-bit here: the cases with %ld pass values that
// fit both.
TEST(DosFormat, MatchesHostSnprintf) {
    // Every form the system prints.
    SAME_AS_HOST(64, " -> %20s\n", "pic00001.jpg");
    SAME_AS_HOST(64, "%02x ", 0x5u);
    SAME_AS_HOST(64, "%02x ", 0xABu);
    SAME_AS_HOST(64, "%03d / %03ld ", 7, 123456L);
    SAME_AS_HOST(64, "%c", '#');
    SAME_AS_HOST(64, "%d/%ld \n", 32767, 4294967295L);
    SAME_AS_HOST(64, "%ld pages \n", 0L);
    SAME_AS_HOST(64, "\nReading Time Out Error %ld/%ld :", -1L, 10L);
    SAME_AS_HOST(64, "pic%05d.jpg", 1);
    SAME_AS_HOST(64, "pic%05d.jpg", 32768);
    SAME_AS_HOST(64, "pic%05d.jpg", 123456);
    SAME_AS_HOST(64, "thumb%03d.jpg", -5);
    SAME_AS_HOST(64, "size = %08ld ", 4194304L);
    SAME_AS_HOST(64, "size = %08ld ", -2147483647L - 1);
    SAME_AS_HOST(64, "start page %ld must be smaller than end page %ld\n", 2147483647L, -3L);
    SAME_AS_HOST(64, "Usage %s : -f startpage -t endpage [-T]\n", "C:\\PICDL115.COM");
    SAME_AS_HOST(64, "not supported option %s \n", "");
    // Widths, the 0 flag and edge values.
    SAME_AS_HOST(64, "[%5d|%05d|%05d|%1d|%0d]", 42, -42, 0, 12345, -7);
    SAME_AS_HOST(64, "[%d|%u|%x|%08x|%lu]", INT32_MIN, UINT32_MAX, 0xdeadbeefu, 0xabcu, 4294967295ul);
    SAME_AS_HOST(64, "[%s|%8s|%1s|%c%c|%3c]", "", "ab", "abc", 'x', '\0', 'y');
    SAME_AS_HOST(64, "100%% done");
    // A buffer too small, and none at all: the length of the whole text.
    SAME_AS_HOST(8, "pic%05d.jpg", 12);
    SAME_AS_HOST(1, "abc");
    SAME_AS_HOST(0, "abc%d", 12345);
}

TEST(DosFormat, LeavesWhatItDoesNotOfferAsWritten) {
    // No flag but 0, no precision, no other conversion or length.
    EXPECT_EQ(Format(64, "[%+d|%.2s|%X|%-3d]", 1), "18:[%+d|%.2s|%X|%-3d]");
    EXPECT_EQ(Format(64, "end %"), "5:end %");
}

struct TailCase {
    const char* tail;
    std::vector<std::string> arguments;
};

TEST(DosCommandTail, SplitsAtBlanksAndKeepsQuotedParts) {
    const TailCase cases[] = {
        {"", {}},
        {"\r", {}},
        {" -f 1 -t 2\r", {"-f", "1", "-t", "2"}},
        {"\t-T  \t -s   115200   \r", {"-T", "-s", "115200"}},
        {"-f -2\rjunk after the CR", {"-f", "-2"}},
        {"a\"b c\"d \"\" e", {"ab cd", "", "e"}},
        {"\"unclosed quote  kept", {"unclosed quote  kept"}},
        {"x", {"x"}},
    };
    for (const TailCase& c : cases) {
        std::vector<char> text(c.tail, c.tail + std::strlen(c.tail));
        text.push_back('@');  // the one character of room past the tail
        char* arguments[8];
        int count = dosrt::SplitCommandTail(text.data(), static_cast<int>(std::strlen(c.tail)), arguments, 8);
        std::vector<std::string> got(arguments, arguments + count);
        EXPECT_EQ(got, c.arguments) << "tail '" << c.tail << "'";
    }
}

TEST(DosCommandTail, StopsAtTheArgumentLimit) {
    char text[] = "a b c d e f";
    char* arguments[3];
    ASSERT_EQ(dosrt::SplitCommandTail(text, 11, arguments, 3), 3);
    EXPECT_STREQ(arguments[2], "c");
}

TEST(DosDivide, MatchesTheHostsDivision) {
    const uint64_t unsignedValues[] = {0, 1, 2, 3, 10, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCDEFull,
                                       UINT64_MAX, UINT64_MAX - 1, 1ull << 63};
    for (uint64_t a : unsignedValues)
        for (uint64_t b : unsignedValues) {
            if (b == 0) continue;
            EXPECT_EQ(__udivdi3(a, b), a / b) << a << " / " << b;
            EXPECT_EQ(__umoddi3(a, b), a % b) << a << " % " << b;
        }
    const int64_t signedValues[] = {0, 1, -1, 7, -7, 20, 3, -3, INT64_MAX, INT64_MIN + 1, 4194304, -4194304};
    for (int64_t a : signedValues)
        for (int64_t b : signedValues) {
            if (b == 0) continue;
            EXPECT_EQ(__divdi3(a, b), a / b) << a << " / " << b;
            EXPECT_EQ(__moddi3(a, b), a % b) << a << " % " << b;
        }
    // The one the system makes: 20 times the bytes so far over the total.
    EXPECT_EQ(__divdi3(int64_t{20} * 4194303, 4194304), 19);
}

TEST(DosHeap, BlocksStayApartAndFreedSpaceIsReused) {
    std::vector<uint8_t> region(1 << 20);
    dosrt::HeapInit(region.data() + 3, region.size() - 3);  // an unaligned start is rounded up

    // A random mix of allocations, resizes and frees, each block filled
    // with its own byte: any overlap or lost content shows.
    std::mt19937 random(7);
    struct Block {
        uint8_t* p;
        size_t size;
        uint8_t fill;
    };
    std::vector<Block> blocks;
    for (int step = 0; step < 4000; ++step) {
        const int action = static_cast<int>(random() % 3);
        if (action == 0 || blocks.empty()) {
            size_t size = random() % 20000;
            auto* p = static_cast<uint8_t*>(dosrt::HeapAlloc(size));
            if (p == nullptr) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            ASSERT_GE(p, region.data());
            ASSERT_LE(p + size, region.data() + region.size());
            uint8_t fill = static_cast<uint8_t>(random());
            std::memset(p, fill, size);
            blocks.push_back({p, size, fill});
        } else {
            size_t index = random() % blocks.size();
            Block& b = blocks[index];
            for (size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.p[i], b.fill) << "block " << index << " damaged";
            if (action == 1) {
                size_t size = random() % 40000;
                auto* p = static_cast<uint8_t*>(dosrt::HeapResize(b.p, size));
                if (p == nullptr) continue;
                for (size_t i = 0; i < std::min(size, b.size); ++i) ASSERT_EQ(p[i], b.fill) << "resize lost bytes";
                std::memset(p, b.fill, size);
                b.p = p;
                b.size = size;
            } else {
                dosrt::HeapFree(b.p);
                blocks.erase(blocks.begin() + static_cast<long>(index));
            }
        }
    }
    for (Block& b : blocks) dosrt::HeapFree(b.p);
    // Everything freed: one block of nearly the whole region can be had again.
    void* whole = dosrt::HeapAlloc(region.size() - 64);
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(dosrt::HeapAlloc(region.size()), nullptr);
    EXPECT_EQ(dosrt::HeapAlloc(SIZE_MAX - 4), nullptr);
}

}  // namespace
