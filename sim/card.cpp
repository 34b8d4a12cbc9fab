/*
 * Turns a folder of .jpg files into numbered pages and hands out their bytes piece by piece.
 * LoadCard() checks that the files open and keeps only names and sizes; Card::read() goes back to
 * the disk for each part asked for. Pages not marked onFile carry their bytes in memory and go
 * through the same two calls. The folder itself can be chosen with CardDirFor().
 */
#include "sim/card.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace sim {
namespace fs = std::filesystem;

// For a page on file this is the size LoadCard() measured, even if the file has changed since.
uint32_t Page::size(bool thumb) const {
    if (!onFile) return static_cast<uint32_t>((thumb ? thumbnail : picture).size());
    return thumb ? thumbnailSize : pictureSize;
}

// A part that runs past the end is not an error: out is then shorter than count, or empty, and the
// result is still true.
bool Card::read(const Page& page, bool thumb, uint64_t offset, uint32_t count, std::vector<uint8_t>* out,
                std::string* error) const {
    out->clear();
    // A page on file without a thumbnail takes this branch too, so asking for one yields what
    // page.thumbnail holds instead of a failure.
    if (!page.onFile || (thumb && !page.hasThumbnail)) {
        const std::vector<uint8_t>& held = thumb ? page.thumbnail : page.picture;
        if (offset < held.size())
            out->assign(held.begin() + static_cast<std::ptrdiff_t>(offset),
                        held.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(held.size(), offset + count)));
        return true;
    }
    const fs::path path = thumb ? fs::path(folder) / "thumbs" / page.name : fs::path(folder) / page.name;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        out->resize(count);
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(out->data()), count);
        // Reaching the end of the file does not set bad(): 512 bytes asked for at offset 512 of a
        // 1000-byte file give 488 and success.
        out->resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
        if (!in.bad()) return true;
    }
    if (error) *error = "cannot read camera card file " + path.string();
    return false;
}

namespace {

// A .jpg file, its extension in any case: a camera's own card writes .JPG.
bool IsPicture(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg";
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
        if (IsPicture(p) && it->is_regular_file(ec)) names.push_back(p.filename().string());
    }
    if (ec) return fail("cannot list camera card folder " + folder + ": " + ec.message());
    // Directory order is unspecified, and the position in this list becomes the page number. Names
    // sort by character, so 10.jpg comes before 9.jpg.
    std::sort(names.begin(), names.end());

    // A file that cannot be opened now is refused now, not in mid-run.
    auto sizeOf = [](const fs::path& path) -> std::optional<uint32_t> {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        if (error || size > UINT32_MAX || !std::ifstream(path, std::ios::binary)) return std::nullopt;
        return static_cast<uint32_t>(size);
    };
    Card card;
    card.folder = folder;
    for (const auto& name : names) {
        Page page;
        page.name = name;
        page.onFile = true;
        const fs::path picture = fs::path(folder) / name;
        auto size = sizeOf(picture);
        if (!size) return fail("cannot read camera card file " + picture.string());
        page.pictureSize = *size;
        fs::path thumb = fs::path(folder) / "thumbs" / name;
        // A thumbnail is optional and has the picture's exact file name, but one that exists and
        // cannot be read fails the whole card.
        if (fs::exists(thumb, ec)) {
            auto thumbSize = sizeOf(thumb);
            if (!thumbSize) return fail("cannot read camera card file " + thumb.string());
            page.thumbnailSize = *thumbSize;
            page.hasThumbnail = true;
        }
        card.pages.push_back(std::move(page));
    }
    return card;
}

// Prefers place next to the executable. Failing that, a program inside the build tree gets
// PICDL_SIM_CARD_DIR, and any other gets the installed path even though it is not a folder.
std::string CardDirFor(const std::string& executable, const char* place) {
    std::error_code ec;
    const fs::path exe = fs::absolute(executable, ec);
    const fs::path installed = (exe.parent_path() / place).lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
    std::error_code buildError, programError;
    const fs::path build = fs::weakly_canonical(PICDL_SIM_BUILD_DIR, buildError);
    const fs::path program = fs::weakly_canonical(exe, programError);
    // Compares whole path components, so /a/build2 does not count as lying inside /a/build.
    const bool inBuildTree =
        !buildError && !programError && std::mismatch(build.begin(), build.end(), program.begin(), program.end()).first == build.end();
    return inBuildTree ? PICDL_SIM_CARD_DIR : installed.string();
}

std::string DefaultCardDir() { return PICDL_SIM_CARD_DIR; }

}  // namespace sim
