// The Windows host's console, keys, waits and file calls, under wine.
#include "windows/host.h"

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "seam/dos.h"
#include "tests/support/file_modes.h"

namespace {

// Binary mode keeps CR LF pairs visible to the comparisons. A file that cannot be opened reads as
// an empty string, so a check against expected text fails for a missing file too.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file in a folder of the test's own, removed with it.
struct Folder {
    std::string path;
    Folder() {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        char name[MAX_PATH];
        // With 0 as its number, GetTempFileNameA picks an unused name and creates an empty file
        // there. That file has to be deleted before CreateDirectoryA can take the name.
        GetTempFileNameA(base, "pdl", 0, name);
        DeleteFileA(name);
        CreateDirectoryA(name, nullptr);
        path = name;
    }
    ~Folder() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // The search also returns "." and "..", for which DeleteFileA simply fails. Only
                // plain files are removed, so a test that makes a subfolder must remove it itself
                // or the folder stays behind.
                std::string file = path + "\\" + found.cFileName;
                // DeleteFileA refuses a read-only file, and CommitAndAttributes leaves one, so the
                // attribute is cleared first.
                SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(file.c_str());
            } while (FindNextFileA(search, &found));
            // An open search holds the folder, so it is closed before RemoveDirectoryA.
            FindClose(search);
        }
        RemoveDirectoryA(path.c_str());
    }
    std::string operator/(const char* name) const { return path + "\\" + name; }
};

void Write(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be reopened or renamed at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ConsoleOutput, EachLineEndsInCrLfAndOtherBytesPassAsTheyAre) {
    Folder folder;
    std::string path = folder / "out.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        auto out = windowshost::ConsoleOutputOn(file);
        EXPECT_FALSE(out->watched());
        EXPECT_FALSE(out->showsUtf8());
        const std::string text = "Done\n\x8e\xf3\x90\x4d \x1b[m\n\n....";
        EXPECT_TRUE(out->write(text.data(), text.size(), -1, nullptr));
        // The text before ended in "....", with no line end, so this lone "\n" completes that line
        // as "....\r\n".
        EXPECT_TRUE(out->write("\n", 1, 500, nullptr));
    }
    // The file was opened with share mode 0, so Slurp could not open it while this handle exists.
    CloseHandle(file);
    EXPECT_EQ(Slurp(path), "Done\r\n\x8e\xf3\x90\x4d \x1b[m\r\n\r\n....\r\n");
}

TEST(ConsoleOutput, AReaderThatWentAwayIsReported) {
    HANDLE reader, writer;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
    auto out = windowshost::ConsoleOutputOn(writer);
    // This write succeeds while the read end is open, which ties the failure of the next one to
    // closing the reader.
    EXPECT_TRUE(out->write("a\n", 2, -1, nullptr));
    CloseHandle(reader);
    EXPECT_FALSE(out->write("b\n", 2, -1, nullptr));
    CloseHandle(writer);
}

TEST(Keys, APipeGivesItsBytesOneAtATimeAndEndsWhenItsWriterCloses) {
    HANDLE reader, writer;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
    auto keys = windowshost::KeysFrom(reader);
    EXPECT_EQ(keys->read(), pc::KeyInput::kNone) << "nothing yet, and no wait for it";
    EXPECT_FALSE(keys->ended());
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writer, "y\x1a", 2, &done, nullptr));
    EXPECT_EQ(keys->read(), 'y');
    // 0x1a arrives as an ordinary key and does not end the input.
    EXPECT_EQ(keys->read(), 0x1a);
    EXPECT_EQ(keys->read(), pc::KeyInput::kNone);
    EXPECT_FALSE(keys->ended());
    CloseHandle(writer);
    // A pipe whose writer has closed still reads as kNone, the same as an empty one. Only ended()
    // tells the two apart, and it is asked after the read.
    EXPECT_EQ(keys->read(), pc::KeyInput::kNone);
    EXPECT_TRUE(keys->ended());
    CloseHandle(reader);
}

TEST(Keys, AFileEndsAtItsEndAndNoInputAtAllIsEndedAtOnce) {
    Folder folder;
    std::string path = folder / "keys.txt";
    Write(path, "n");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    {
        auto keys = windowshost::KeysFrom(file);
        EXPECT_FALSE(keys->waitHandle());
        EXPECT_EQ(keys->read(), 'n');
        EXPECT_EQ(keys->read(), pc::KeyInput::kNone);
        EXPECT_TRUE(keys->ended());
    }
    CloseHandle(file);
    // With no handle at all, the input counts as ended before any read.
    EXPECT_TRUE(windowshost::KeysFrom(nullptr)->ended());
}

TEST(Sleep, EndsAtItsDeadlineForInputOrForAWake) {
    pc::Host& host = windowshost::WindowsHost();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    EXPECT_EQ(host.sleep(30 * pc::kMilli, pc::WaitHandle(), pc::WaitHandle()), pc::Host::Wake::Deadline);
    QueryPerformanceCounter(&end);
    // Ticks divided by ticks per second, times 1000: at 10,000,000 ticks a second, 300,000 ticks
    // are 30 ms.
    double ms = (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
    EXPECT_GE(ms, 29.0);
    // The lower bound allows 1 ms of timer rounding, the upper one a slow machine.
    EXPECT_LT(ms, 500.0);

    // A manual-reset event that starts signalled stays so after a wait, so the same event ends
    // both sleeps below, once in each handle position.
    HANDLE input = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(host.sleep(5 * pc::kSecond, windowshost::HandleValue(input), pc::WaitHandle()), pc::Host::Wake::Input);
    EXPECT_EQ(host.sleep(5 * pc::kSecond, pc::WaitHandle(), windowshost::HandleValue(input)), pc::Host::Wake::Input);
    CloseHandle(input);
    // The wake comes before the sleep starts and must be kept until then, or the sleep would run
    // its five seconds and return Deadline.
    windowshost::WakeSleep();
    EXPECT_EQ(host.sleep(5 * pc::kSecond, pc::WaitHandle(), pc::WaitHandle()), pc::Host::Wake::Interrupted);
}

TEST(Files, RenameReplacesTheEarlierFile) {
    Folder folder;
    Write(folder / "new.tmp", "the whole new picture");
    Write(folder / "pic.jpg", "an earlier picture");
    // Microsoft's C library rename normally fails when the target exists; here it must replace the
    // target.
    ASSERT_EQ(std::rename((folder / "new.tmp").c_str(), (folder / "pic.jpg").c_str()), 0) << errno;
    EXPECT_EQ(Slurp(folder / "pic.jpg"), "the whole new picture");
    EXPECT_EQ(GetFileAttributesA((folder / "new.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    // A missing source must fail without first removing the target, which the last check confirms.
    EXPECT_NE(std::rename((folder / "gone.tmp").c_str(), (folder / "pic.jpg").c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Slurp(folder / "pic.jpg"), "the whole new picture");
}

TEST(Files, CommitAndAttributes) {
    Folder folder;
    std::string path = folder / "pic.jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("bytes", file);
    EXPECT_EQ(dos_commit(file), 0);
    std::fclose(file);
    EXPECT_EQ(Slurp(path), "bytes");

    // Starting from 0xFFFF shows that the call really stores a value, since the expected result is
    // 0.
    uint16_t attributes = 0xFFFF;
    ASSERT_EQ(dos_getfileattr(path.c_str(), &attributes), 0);
    // Windows normally marks a new file with the archive attribute; the expected 0 means that it
    // is not passed on.
    EXPECT_EQ(attributes, 0);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(dos_getfileattr(path.c_str(), &attributes), 0);
    EXPECT_EQ(attributes, DOS_ATTR_READONLY);
    ASSERT_EQ(dos_getfileattr(folder.path.c_str(), &attributes), 0);
    EXPECT_EQ(attributes, DOS_ATTR_DIRECTORY);
    errno = 0;
    EXPECT_EQ(dos_getfileattr((folder / "none.jpg").c_str(), &attributes), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A commit goes through the system's flush: on a handle that may not write,
// the flush fails, and so does the commit, with the system's reason.
TEST(Files, ACommitIsTheSystemsFlush) {
    Folder folder;
    const std::string path = folder / "pic.jpg";
    Write(path, "bytes");
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // Ownership passes from the handle to the descriptor and then to the stream, so the one fclose
    // closes all three and CloseHandle must not be called.
    std::FILE* file = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY), "rb");
    ASSERT_NE(file, nullptr);
    errno = 0;
    EXPECT_EQ(dos_commit(file), -1);
    EXPECT_EQ(errno, EACCES);
    std::fclose(file);
}

// The system's fopen modes on this host's file layer, as on Linux and DOS:
// an exclusive create leaves a user's file and a folder under the name as
// they are.
TEST(Files, EachModeOfTheSystemHoldsAsOnTheOtherPlatforms) {
    Folder folder;
    const std::string at = folder / "pic00001.t00";
    const struct {
        const char* what;
        bool file, directory;
    } cases[] = {{"nothing", false, false}, {"a file", true, false}, {"a folder", false, true}};
    for (const filemodes::Mode& mode : filemodes::kSystemModes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode.text) + " over " + c.what);
            if (c.file) Write(at, "MINE");
            if (c.directory) {
                ASSERT_TRUE(CreateDirectoryA(at.c_str(), nullptr));
            }
            // Cleared for each case, so an EEXIST left by an earlier one cannot satisfy the check
            // below.
            errno = 0;
            std::FILE* file = std::fopen(at.c_str(), mode.text);
            if ((!c.file && !c.directory) || !mode.exclusive) {
                ASSERT_NE(file, nullptr) << errno;
                EXPECT_EQ(std::fwrite("new\n", 1, 4, file), 4u);
                EXPECT_EQ(std::fclose(file), 0);
                EXPECT_EQ(Slurp(at), "new\n") << "binary, every byte as written";
            } else {
                EXPECT_EQ(file, nullptr);
                // If the open succeeds against expectation, the stream is closed so that the
                // cleanup below can still delete the file.
                if (file) std::fclose(file);
                EXPECT_EQ(errno, EEXIST);
                if (c.file) {
                    EXPECT_EQ(Slurp(at), "MINE");
                }
            }
            // Whichever call does not fit what is there just fails, so the name is free again
            // before the next case.
            RemoveDirectoryA(at.c_str());
            DeleteFileA(at.c_str());
        }
    }
}

}  // namespace
