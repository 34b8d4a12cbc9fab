#include "sim/card.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {
namespace fs = std::filesystem;

namespace {

std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<Card> LoadCard(const std::string& folder, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Card> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail("camera card folder " + folder + " is not a folder");

    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".jpg" && it->is_regular_file(ec)) names.push_back(p.filename().string());
    }
    if (ec) return fail("cannot list camera card folder " + folder + ": " + ec.message());
    std::sort(names.begin(), names.end());

    Card card;
    for (const auto& name : names) {
        Page page;
        page.name = name;
        auto picture = ReadFile(fs::path(folder) / name);
        if (!picture) return fail("cannot read camera card file " + (fs::path(folder) / name).string());
        page.picture = std::move(*picture);
        fs::path thumb = fs::path(folder) / "thumbs" / name;
        if (fs::exists(thumb, ec)) {
            auto bytes = ReadFile(thumb);
            if (!bytes) return fail("cannot read camera card file " + thumb.string());
            page.thumbnail = std::move(*bytes);
            page.hasThumbnail = true;
        }
        card.pages.push_back(std::move(page));
    }
    return card;
}

std::string CardDirFor(const std::string& executable) {
    std::error_code ec;
    const fs::path exe = fs::weakly_canonical(executable, ec);
    const fs::path installed = exe.parent_path().parent_path() / "share" / "picdl" / "card";
    if (fs::is_directory(installed, ec)) return installed.string();
    const fs::path build = fs::weakly_canonical(PICDL_SIM_BUILD_DIR, ec);
    const bool inBuildTree =
        !ec && std::mismatch(build.begin(), build.end(), exe.begin(), exe.end()).first == build.end();
    return inBuildTree ? PICDL_SIM_CARD_DIR : installed.string();
}

std::string DefaultCardDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? PICDL_SIM_CARD_DIR : CardDirFor(self.string());
}

}  // namespace sim
