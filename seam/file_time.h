// PICDL_FILE_TIME: how the machine dates the files the program writes, a
// setting of the machine (the program itself reads no environment). Both
// machines behind the seam read it with this one table: the stand-in PC's
// wiring and the DOS runtime's startup.
#ifndef PICDL_SEAM_FILE_TIME_H
#define PICDL_SEAM_FILE_TIME_H

#define PICDL_FILE_TIME_VARIABLE "PICDL_FILE_TIME"
// What a value outside the table is answered with, after
// "picdl: PICDL_FILE_TIME=<value>".
#define PICDL_FILE_TIME_EXPECTED "expected download or taken"

struct FileTimeWord {
    const char* word;
    bool fileDates;  // a picture dated when it was taken, as its Exif block says
};
// "taken", the default: a picture is dated when it was taken; "download":
// every file keeps the time it was written.
inline constexpr FileTimeWord kFileTimeWords[] = {{"taken", true}, {"download", false}};

// The word's entry, or nullptr for a value the table does not hold.
constexpr const FileTimeWord* FindFileTimeWord(const char* value) {
    for (const FileTimeWord& entry : kFileTimeWords) {
        int i = 0;
        while (entry.word[i] != '\0' && entry.word[i] == value[i]) ++i;
        if (entry.word[i] == '\0' && value[i] == '\0') return &entry;
    }
    return nullptr;
}

#endif
