// The converter's usage text as a run prints it: the syntax line up to the one mandatory input, and
// the glossary with the blank line before it. The syntax line's end depends on the argument count.
#pragma once

#include <string>

namespace usagetext {

// Square brackets mark what may be left out, "..." what may be repeated; the last entry has
// neither because at least one input is required. The text has no final newline, so it can be
// matched as the start of the output. The options stand in the same order as in kGlossary, and a
// new option needs an entry in both strings.
inline const std::string kSyntaxHead =
    "Usage: pellomar [--help] [-v|--version] [--verbosity=<n>] [--non-interactive] [-d|--delete-converted] "
    "[-X|--no-append-root] [-b|--buffer=<n>] [-p|--password-file=<file>] [--concat] [--no-concat] "
    "[--pgn-src-merge] [--no-pgn-src-merge] [--pgn-dst-merge] [--no-pgn-dst-merge] [--dbdump] [--no-dbdump] "
    "[--dbc-can*=<string>]... [--dbc-lin*=<string>]... [-O|--output-directory=<file>] "
    "[-i|--input-files=<file(s)/folder(s)>] file(s)/folder(s)";

// The first newline ends the syntax line and the second makes the blank line. Names are padded so
// that the descriptions share one column: the longest, the 37 characters of the -i entry, is
// followed by four spaces. The comparison is by exact text, so a changed default, such as the
// verbosity of 2, or a changed space has to be repeated here.
inline const std::string kGlossary =
    "\n\n"
    "  --help                                   display this help and exit\n"
    "  -v, --version                            display tool version and exit\n"
    "  --verbosity=<n>                          verbosity level (0 to 4, 0=disable, 4=verbose, default=2)\n"
    "  --non-interactive                        does not print any progress output\n"
    "  -d, --delete-converted                   deletes files after conversion if specified\n"
    "  -X, --no-append-root                     do not add \"_out\" when converting folders\n"
    "  -b, --buffer=<n>                         buffer size in bytes. 0 disables and -1 takes entire file\n"
    "  -p, --password-file=<file>               path to decryption passwords file (default=passwords.json)\n"
    "  --concat                                 concatenate output when possible (default)\n"
    "  --no-concat                              do not concatenate output\n"
    "  --pgn-src-merge                          merge PGN source addresses\n"
    "  --no-pgn-src-merge                       do not merge PGN source addresses (default)\n"
    "  --pgn-dst-merge                          merge PGN destination addresses (default)\n"
    "  --no-pgn-dst-merge                       do not merge PGN destination addresses\n"
    "  --dbdump                                 dump DBs as json (in working dir)\n"
    "  --no-dbdump                              do not dump DBs as json (default)\n"
    "  --dbc-can*=<string>                      path to DBC file for CAN (e.g. for channel 1 --dbc-can1=<path>)\n"
    "  --dbc-lin*=<string>                      path to DBC file for LIN (e.g. for channel 1 --dbc-lin1=<path>)\n"
    "  -O, --output-directory=<file>            path to output files\n"
    "  -i, --input-files=<file(s)/folder(s)>    paths to input files/folders (must have common root)\n";

}  // namespace usagetext
