// The camera's memory card: a folder whose .jpg files (the extension in
// either case, as cards write it), in name order, are pages 1 to N, with
// each page's thumbnail under the same name in thumbs/.
#ifndef PICDL_SIM_CARD_H
#define PICDL_SIM_CARD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A card read from a folder keeps only its files' names and sizes, and
// reads a file's bytes a packet at a time as the camera sends them: what the
// camera holds does not grow with the card or its pictures. A card made in
// code holds the bytes themselves.
struct Page {
    std::string name;                 // file name on the card, e.g. "p1.jpg"
    std::vector<uint8_t> picture;     // held bytes: a card made in code
    std::vector<uint8_t> thumbnail;
    bool hasThumbnail = false;
    bool onFile = false;              // the bytes are in the card folder's files
    uint32_t pictureSize = 0, thumbnailSize = 0;  // of the files, when the card was read

    uint32_t size(bool thumb) const;
};

struct Card {
    std::string folder;  // the folder a card was read from
    std::vector<Page> pages;

    // Up to count bytes of a page's picture or thumbnail from offset (fewer
    // at its end) into *out. False, with a one-line reason in *error, when
    // its file can no longer be read.
    bool read(const Page& page, bool thumb, uint64_t offset, uint32_t count, std::vector<uint8_t>* out,
              std::string* error) const;
};

// Lists the folder and the sizes of its files. On an unreadable folder or file returns nothing
// with a one-line reason in *error.
std::optional<Card> LoadCard(const std::string& folder, std::string* error);

// This source tree's sample card: what a card made for a test, or a camera
// given no folder, serves.
std::string DefaultCardDir();

// Where a program's card lies from the program's own folder, as each host
// lays it out: installed, bin/ beside share/ (Linux); beside the program
// (the Windows ZIP and build).
inline constexpr char kInstalledCard[] = "../share/picdl/card";
inline constexpr char kCardBesideProgram[] = "card";

// The one rule for the card a program at path `executable` serves by
// default, called by each startup with its own path: the card at `place`
// from the program's folder, where that folder exists; else, for a program
// inside the build tree, this source tree's sample card; else the card at
// `place` all the same, so that the error names it. An installed program
// never reaches into the source tree.
std::string CardDirFor(const std::string& executable, const char* place = kInstalledCard);

}  // namespace sim

#endif
