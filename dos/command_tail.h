// The command line as DOS gives it, split into arguments.
#ifndef PICDL_DOS_COMMAND_TAIL_H
#define PICDL_DOS_COMMAND_TAIL_H

namespace dosrt {

// Splits the command tail (the text after the program's name, at most 127
// characters, ending at its length or at a CR) in place into arguments:
// blanks (space, tab) separate them; a double quote starts or ends a part in
// which blanks are kept, and is itself dropped. Stores at most maxArguments
// pointers into text and returns how many it stored. text has room for
// length + 1 characters: the last argument's zero may fall just past it.
int SplitCommandTail(char* text, int length, char** arguments, int maxArguments);

}  // namespace dosrt

#endif
