// The camera's memory card: a folder whose *.jpg files, in name order, are
// pages 1 to N, with each page's thumbnail under the same name in thumbs/.
#ifndef PICDL_SIM_CARD_H
#define PICDL_SIM_CARD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Page {
    std::string name;                 // file name on the card, e.g. "p1.jpg"
    std::vector<uint8_t> picture;
    std::vector<uint8_t> thumbnail;   // empty when thumbs/ has no such file
    bool hasThumbnail = false;
};

struct Card {
    std::vector<Page> pages;
};

// Reads the whole folder. On an unreadable folder or file returns nothing
// with a one-line reason in *error.
std::optional<Card> LoadCard(const std::string& folder, std::string* error);

// The folder served when none is named, found from the running executable
// (see CardDirFor).
std::string DefaultCardDir();

// The card a program at path `executable` serves by default: the installed
// card, ../share/picdl/card from its bin folder, where that folder exists;
// else, for a program inside the build tree, this source tree's sample card;
// else the installed card's path all the same, so that the error names it.
// An installed program never reaches into the source tree.
std::string CardDirFor(const std::string& executable);

}  // namespace sim

#endif
