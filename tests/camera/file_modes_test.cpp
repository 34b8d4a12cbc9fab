// The fopen modes of the system's table (tests/support/file_modes.h) on
// the C library here; the same table is checked on the DOS runtime and the
// Windows host in their own tests.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "tests/support/file_modes.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary so that the bytes compare unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every mode string the system's sources hand fopen is in the table.
TEST(FileModes, TheTableListsEveryModeTheSystemUses) {
    std::set<std::string> listed;
    for (const filemodes::Mode& mode : filemodes::kSystemModes) listed.insert(mode.text);
    // Captures the mode literal that closes the call. Excluding semicolons keeps a match from
    // running past the end of its statement into a later string.
    const std::regex call(R"(fopen\s*\([^;]*?,\s*"([^"]*)\"\s*\))");
    // Finds each call whatever its mode looks like. With fopen(path, mode) this one matches and
    // the other does not, so the two counts differ and the file is reported. Both search plain
    // text, so a call written in a comment counts too.
    const std::regex anyCall(R"(fopen\s*\()");
    std::set<std::string> used;
    for (const char* folder : {"frontend", "camera", "serial", "profiles"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(PICDL_SOURCE_DIR) / folder)) {
            const std::string text = Slurp(entry.path());
            size_t literal = 0;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
                used.insert((*it)[1]);
                ++literal;
            }
            // A call whose mode is no literal could not be checked.
            EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), anyCall), std::sregex_iterator()),
                      static_cast<long>(literal))
                << entry.path() << ": an fopen whose mode is no literal";
        }
    }
    // Without this the test would pass with nothing checked if the folders held no matching call.
    EXPECT_FALSE(used.empty());
    for (const std::string& mode : used) EXPECT_TRUE(listed.count(mode)) << "\"" << mode << "\" is not in the table";
}

TEST(FileModes, EachHoldsOnThisCLibrary) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/picdl-modes-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    struct Case {
        const char* what;
        // Null means nothing is planted, and the open then has to succeed in any mode.
        void (*plant)(const fs::path&);  // puts what the case names under the name
    };
    const Case cases[] = {
        {"nothing", nullptr},
        {"a file", [](const fs::path& at) { std::ofstream(at, std::ios::binary) << "MINE"; }},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"a dangling link", [](const fs::path& at) { fs::create_symlink(at.parent_path() / "absent", at); }},
        {"a link to a file",
         [](const fs::path& at) {
             std::ofstream(at.parent_path() / "target", std::ios::binary) << "MINE";
             fs::create_symlink(at.parent_path() / "target", at);
         }},
    };
    for (const filemodes::Mode& mode : filemodes::kSystemModes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(mode.text) + " over " + c.what);
            const fs::path at = dir / "pic00001.t00";
            if (c.plant) c.plant(at);
            // Cleared so that an EEXIST found below comes from this round and not from an earlier
            // one.
            errno = 0;
            std::FILE* file = std::fopen(at.c_str(), mode.text);
            if (!c.plant || !mode.exclusive) {
                ASSERT_NE(file, nullptr) << std::strerror(errno);
                EXPECT_EQ(std::fwrite("new", 1, 3, file), 3u);
                EXPECT_EQ(std::fclose(file), 0);
            } else {
                EXPECT_EQ(file, nullptr);
                if (file) std::fclose(file);
                EXPECT_EQ(errno, EEXIST);
                // Opening through the dangling link would create the file it points to.
                EXPECT_FALSE(fs::exists(dir / "absent")) << "the link was followed";
                // The target is there only in the case of a link to a file; its old content shows
                // that the open did not write through the link.
                if (fs::exists(dir / "target")) {
                    EXPECT_EQ(Slurp(dir / "target"), "MINE");
                }
                // symlink_status looks at the name itself, so a link to a file does not count as a
                // regular file here.
                if (fs::is_regular_file(fs::symlink_status(at))) {
                    EXPECT_EQ(Slurp(at), "MINE");
                }
            }
            // The next round plants under the same name, and create_symlink would throw if
            // something were still there.
            for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        }
    }
    fs::remove_all(dir);
}

}  // namespace
